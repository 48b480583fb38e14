// The end of an SFTP upload sent right behind its data (fsync, close and, for `upload_and_rename`,
// the rename): a write the server refuses still fails the upload, and nothing stays under the name
// the rename took. An OPEN the server refuses (sent while the source is read) fails the upload
// with its own error, for a file that fits one write and for a longer one.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/async/cancel.hpp"
#include "core/io/memory_stream.hpp"
#include "tests/sftp/sftp_env.hpp"

namespace zav::test {
namespace {

TEST(SftpUploadEnd, ARefusedWriteLeavesNothingUnderTheName) {
  SshdServer server(sftp_server_options("exec /usr/lib/openssh/sftp-server -P write"));
  TaskRunner runner;
  auto fs = runner.run(sftp::SftpFs::connect(password_args(server)));
  ASSERT_TRUE(fs) << fs.error().message();
  RemoteTemp temp;
  CancellationToken token;
  SpanSource data("some bytes");
  auto r = runner.run((*fs)->upload_and_rename(temp.path + "/f.zavpart", temp.path + "/f", data, token));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is(CoreError::Kind::Permission)) << r.error().debug();
  EXPECT_FALSE(std::filesystem::exists(temp.path + "/f"));
  SpanSource again("some bytes");
  auto plain = runner.run((*fs)->upload(temp.path + "/g", 0, again, token));
  ASSERT_FALSE(plain);
  EXPECT_TRUE(plain.error().is(CoreError::Kind::Permission)) << plain.error().debug();
  runner.run((*fs)->close());
}

TEST(SftpUploadEnd, ARefusedOpenAnswersItsOwnError) {
  TaskRunner runner;
  auto fs = runner.run(sftp::SftpFs::connect(password_args(main_sshd())));
  ASSERT_TRUE(fs) << fs.error().message();
  RemoteTemp temp;
  CancellationToken token;
  const std::string longer(2 * 1024 * 1024, 'x');  // more than one write on any server
  for (const std::string& bytes : {std::string("small"), longer}) {
    SpanSource data(bytes);
    auto r =
        runner.run((*fs)->upload_and_rename(temp.path + "/missing/f.zavpart", temp.path + "/f", data, token));
    ASSERT_FALSE(r) << bytes.size();
    EXPECT_TRUE(r.error().is(CoreError::Kind::NotFound)) << bytes.size() << ": " << r.error().debug();
    EXPECT_FALSE(std::filesystem::exists(temp.path + "/f"));
  }
  // The session goes on answering.
  SpanSource again("again");
  EXPECT_TRUE(runner.run((*fs)->upload(temp.path + "/g", 0, again, token)));
  runner.run((*fs)->close());
}

}  // namespace
}  // namespace zav::test
