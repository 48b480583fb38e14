// Files handed to a running program by a later start: the later start's files (regular files by
// absolute path only) reach the running program's shared files and its page is told; a second
// listener on the same folder leaves the first in charge; without a running program, and from a
// message that is cut short, nothing is taken.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "core/async/runtime.hpp"
#include "desktop/share/hand_over.hpp"
#include "desktop/shared_states.hpp"
#include "tests/shell/recording_events.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {
namespace {

using namespace std::chrono_literals;

class HandOver : public ::testing::Test {
 protected:
  HandOver() { app_.manage(shared_); }
  std::string file(const std::string& name) {
    const auto path = dir_.path() / name;
    std::ofstream(path) << name;
    return path.string();
  }
  std::vector<std::string> shared() {
    std::lock_guard lock(shared_->mutex);
    return shared_->paths;
  }
  int told() const {
    int n = 0;
    for (const SentEvent& e : events_->sent())
      n += e == SentEvent{"main", "shared-files", "null"};
    return n;
  }
  std::filesystem::path socket() const { return desktop::hand_over_socket(dir_.path()); }

  TempDir dir_;
  Runtime runtime_{1, 1};
  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  desktop::App app_{desktop::AppParts{runtime_.executor(), events_, {}, nullptr, {}}};
  std::shared_ptr<desktop::SharedFiles> shared_ = std::make_shared<desktop::SharedFiles>();
};

TEST_F(HandOver, FilesOfALaterStartReachTheRunningProgram) {
  const std::string a = file("a.txt"), b = file("b b.txt");
  std::filesystem::create_directory(dir_.path() / "folder");
  EXPECT_FALSE(desktop::hand_over_files(socket(), {a}));  // nobody listens yet

  ASSERT_TRUE(desktop::listen_for_hand_overs(app_, socket()));
  EXPECT_EQ(std::filesystem::status(socket()).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  ASSERT_TRUE(desktop::hand_over_files(
      socket(), {a, (dir_.path() / "missing").string(), (dir_.path() / "folder").string(), "b b.txt",
                 (dir_.path() / "x/../a.txt").string(), b}));
  EXPECT_EQ(shared(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(told(), 1);

  // A second program on the same folder does not take the socket over.
  desktop::App other{desktop::AppParts{runtime_.executor(), events_, {}, nullptr, {}}};
  auto other_files = std::make_shared<desktop::SharedFiles>();
  other.manage(other_files);
  ASSERT_TRUE(desktop::listen_for_hand_overs(other, socket()));
  ASSERT_TRUE(desktop::hand_over_files(socket(), {a}));
  EXPECT_EQ(shared(), (std::vector<std::string>{a, b, a}));
  EXPECT_TRUE(other_files->paths.empty());

  // Nothing that names no file tells the page anything.
  ASSERT_TRUE(desktop::hand_over_files(socket(), {(dir_.path() / "missing").string()}));
  EXPECT_EQ(told(), 2);
}

TEST_F(HandOver, ASocketLeftByACrashIsReplacedAndACutMessageTakesOnlyWholePaths) {
  {
    // A socket file nobody listens on, as a crashed program leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(desktop::listen_for_hand_overs(app_, socket()));
  const std::string a = file("a.txt"), b = file("b.txt");
  EXPECT_EQ(desktop::shared_files_of(a + '\0' + b), (std::vector<std::string>{a}));
  EXPECT_EQ(desktop::shared_files_of(std::string("relative") + '\0' + a + '\0'),
            (std::vector<std::string>{a}));
  ASSERT_TRUE(desktop::hand_over_files(socket(), {b}));
  EXPECT_EQ(shared(), (std::vector<std::string>{b}));
}

}  // namespace
}  // namespace zav::test
