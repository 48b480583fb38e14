// A folder far larger than one READDIR answer lists every entry exactly once, with several READDIRs
// of the listing in flight at a time, and a folder emptier than that still ends at its EOF; a
// listing that fails midway leaves no answer behind on the session.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "core/fs/sftp/sftp_readdir.hpp"
#include "tests/sftp/sftp_env.hpp"

namespace zav::test {
namespace {

TEST(SftpLargeListing, EveryEntryOnceAcrossBatchesOfReaddirs) {
  TaskRunner runner;
  auto fs = runner.run(sftp::SftpFs::connect(password_args(main_sshd())));
  ASSERT_TRUE(fs) << fs.error().message();
  // Many answers of up to 100 names each, and folders emptier than the READDIRs in flight.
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

TEST(SftpLargeListing, PastTheLimitFailsAndEveryReaddirIsAnswered) {
  TaskRunner runner;
  auto fs = runner.run(sftp::SftpFs::connect(password_args(main_sshd())));
  ASSERT_TRUE(fs) << fs.error().message();
  RemoteTemp temp;
  for (int i = 0; i < 1200; ++i)
    std::ofstream(temp.path + "/f" + std::to_string(i)) << i;
  const auto& session = (*fs)->sftp();
  std::function<std::vector<std::uint8_t>(std::uint32_t)> open = [&](std::uint32_t id) {
    return sftp::PacketWriter(sftp::Op::Opendir).u32(id).str(temp.path).finish();
  };
  auto opened = runner.run(session->request(std::move(open)));
  ASSERT_TRUE(opened && opened->type == sftp::Op::Handle);
  sftp::PacketReader in(opened->body.data(), opened->body.size());
  auto handle = in.str();
  ASSERT_TRUE(handle);
  auto names = runner.run(sftp::read_dir_names(session, temp.path, *handle, 8, 250));
  ASSERT_FALSE(names);
  EXPECT_EQ(names.error().message(), "protocol error: " + temp.path + " lists more than 250 entries");
  // The READDIRs still in flight at the failure were answered and dropped: the next request on
  // the session gets its own answer.
  std::function<std::vector<std::uint8_t>(std::uint32_t)> close = [&](std::uint32_t id) {
    return sftp::PacketWriter(sftp::Op::Close).u32(id).str(*handle).finish();
  };
  auto closed = runner.run(session->request(std::move(close)));
  ASSERT_TRUE(closed);
  EXPECT_TRUE(sftp::expect_ok(*closed));
  runner.run((*fs)->close());
}

}  // namespace
}  // namespace zav::test
