// The end of an SFTP upload sent right behind its data (fsync, close and, for `upload_and_rename`,
// the rename): a write the server refuses still fails the upload, and nothing stays under the name
// the rename took.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/async/cancel.hpp"
#include "core/fs/memory_stream.hpp"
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

}  // namespace
}  // namespace zav::test
