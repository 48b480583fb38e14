// Listings of different folders at once on one SFTP session (a pane's home folder and a folder
// typed right after it, a refresh beside a navigation): each answer is its own folder's, whole,
// however their OPENDIR, READDIR and CLOSE requests interleave on the channel.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include "tests/sftp/sftp_env.hpp"

namespace zav::test {
namespace {

TEST(SftpListingsAtOnce, EachAnswerIsItsOwnFolderWhole) {
  TaskRunner runner;
  auto fs = runner.run(sftp::SftpFs::connect(password_args(main_sshd())));
  ASSERT_TRUE(fs) << fs.error().message();
  // Folders of one, a few, and many READDIR answers, each name telling its folder.
  RemoteTemp temp;
  const std::vector<int> counts = {1, 7, 450, 1300};
  std::vector<std::string> folders;
  for (std::size_t f = 0; f < counts.size(); ++f) {
    folders.push_back(temp.path + "/d" + std::to_string(f));
    std::filesystem::create_directory(folders.back());
    for (int i = 0; i < counts[f]; ++i)
      std::ofstream(folders.back() + "/d" + std::to_string(f) + "_" + std::to_string(i)) << i;
  }
  for (int round = 0; round < 10; ++round) {
    std::vector<std::future<Result<std::vector<Entry>>>> lists;
    for (int copy = 0; copy < 3; ++copy)
      for (const auto& folder : folders)
        lists.push_back(asio::co_spawn(runner.runtime().executor(), (*fs)->list(folder), asio::use_future));
    for (std::size_t n = 0; n < lists.size(); ++n) {
      const std::size_t f = n % folders.size();
      auto listed = lists[n].get();
      ASSERT_TRUE(listed) << folders[f] << ": " << listed.error().message();
      std::set<std::string> names;
      for (const Entry& e : *listed) {
        EXPECT_TRUE(e.name.starts_with("d" + std::to_string(f) + "_")) << folders[f] << " listed " << e.path;
        EXPECT_EQ(e.path, folders[f] + "/" + e.name);
        names.insert(e.name);
      }
      EXPECT_EQ(listed->size(), static_cast<std::size_t>(counts[f])) << folders[f];
      EXPECT_EQ(names.size(), static_cast<std::size_t>(counts[f])) << folders[f];
    }
  }
  // No answer was left over for a later request.
  auto home = runner.run((*fs)->home());
  EXPECT_TRUE(home) << home.error().message();
  runner.run((*fs)->close());
}

}  // namespace
}  // namespace zav::test
