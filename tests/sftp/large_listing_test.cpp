// A folder far larger than one READDIR answer lists every entry exactly once, with the READDIRs
// of the listing sent several at a time, and a folder emptier than a batch still ends at its EOF.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "tests/sftp/sftp_env.hpp"

namespace zav::test {
namespace {

TEST(SftpLargeListing, EveryEntryOnceAcrossBatchesOfReaddirs) {
  TaskRunner runner;
  auto fs = runner.run(sftp::SftpFs::connect(password_args(main_sshd())));
  ASSERT_TRUE(fs) << fs.error().message();
  // Several batches of 8 answers of up to 100 names each, and a last batch only partly filled.
  for (const int count : {0, 3, 2345}) {
    RemoteTemp temp;
    for (int i = 0; i < count; ++i)
      std::ofstream(temp.path + "/f" + std::to_string(i)) << i;
    auto listed = runner.run((*fs)->list(temp.path));
    ASSERT_TRUE(listed) << listed.error().message();
    std::set<std::string> names;
    for (const Entry& e : *listed)
      names.insert(e.name);
    EXPECT_EQ(listed->size(), static_cast<std::size_t>(count));
    EXPECT_EQ(names.size(), static_cast<std::size_t>(count));
    if (count > 0) {
      EXPECT_TRUE(names.contains("f" + std::to_string(count - 1)));
    }
  }
  // The session still answers after those listings (no READDIR answer left over).
  auto home = runner.run((*fs)->home());
  EXPECT_TRUE(home) << home.error().message();
  runner.run((*fs)->close());
}

}  // namespace
}  // namespace zav::test
