// `stat_and_read` on SFTP opens only what its look saw as a regular file: a FIFO (whose open would
// block the server's session) and a link are looked at, never opened or followed, and the session
// goes on answering.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "core/async/cancel.hpp"
#include "tests/sftp/sftp_env.hpp"

namespace zav::test {
namespace {

TEST(SftpSmallRead, AFifoOrALinkIsLookedAtNeverOpened) {
  TaskRunner runner;
  auto fs = runner.run(sftp::SftpFs::connect(password_args(main_sshd())));
  ASSERT_TRUE(fs) << fs.error().message();
  RemoteTemp temp;
  std::ofstream(temp.path + "/target") << "target bytes";
  ASSERT_EQ(::mkfifo((temp.path + "/fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink(temp.path + "/target", temp.path + "/link");
  CancellationToken token;
  const std::pair<const char*, EntryKind> cases[] = {{"fifo", EntryKind::Other},
                                                     {"link", EntryKind::Symlink}};
  for (const auto& [name, kind] : cases) {
    auto r = runner.run((*fs)->stat_and_read(temp.path + "/" + name, 1024, token));
    ASSERT_TRUE(r) << name << ": " << r.error().message();
    ASSERT_TRUE(r->entry) << name;
    EXPECT_EQ(r->entry->kind, kind) << name;
    EXPECT_FALSE(r->bytes) << name;
  }
  auto target = runner.run((*fs)->stat_and_read(temp.path + "/target", 1024, token));
  ASSERT_TRUE(target) << target.error().message();
  ASSERT_TRUE(target->bytes);
  EXPECT_EQ(std::string(target->bytes->begin(), target->bytes->end()), "target bytes");
  runner.run((*fs)->close());
}

}  // namespace
}  // namespace zav::test
