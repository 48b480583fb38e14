// Putting a verified download in place of a program file: the swap beside it, the mode kept, an
// earlier run's old file replaced, a staged file changed after its check refused, and a folder the
// user cannot write refused before anything moves.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/update_install.hpp"
#include "tests/support/task_runner.hpp"
#include "tests/update/update_fixture.hpp"

namespace zav::test {
namespace {

class InstallTest : public UpdateFixture {
 protected:
  TaskRunner tasks;
  std::filesystem::path folder = dir.path() / "app";
  std::filesystem::path program = folder / "zav-courier";
  std::string new_bytes = small_program();

  void SetUp() override {
    std::filesystem::create_directories(folder);
    put_file(program, "old program");
    ::chmod(program.c_str(), 0751);
  }

  platform::StagedUpdate staged() {
    auto u = platform::Updater::create(tasks.runtime().executor(), config("https://127.0.0.1/none"));
    EXPECT_TRUE(u);
    auto s = tasks.run(
        (*u)->download(platform::UpdateOffer{"99.0", std::nullopt, publish(unique("build"), new_bytes)},
                       dir.path() / "data", {}));
    EXPECT_TRUE(s) << s.error().message();
    return std::move(*s);
  }
};

TEST_F(InstallTest, SwapPathsBesideTheProgram) {
  const auto paths = platform::update_swap_paths("/opt/zav/zav-courier");
  EXPECT_EQ(paths.program, "/opt/zav/zav-courier");
  EXPECT_EQ(paths.new_file, "/opt/zav/zav-courier.exe.new");
  EXPECT_EQ(paths.old_file, "/opt/zav/zav-courier.exe.old");
  EXPECT_EQ(platform::update_swap_paths("/x/zav.exe").new_file, "/x/zav.exe.new");
}

TEST_F(InstallTest, TheVerifiedBytesTakeTheProgramsPlaceWithItsMode) {
  const auto paths = platform::update_swap_paths(program);
  put_file(paths.old_file, "left from an earlier run");
  ASSERT_TRUE(platform::install_update_file(staged(), paths));
  EXPECT_EQ(file_bytes(program), new_bytes);
  EXPECT_EQ(std::filesystem::status(program).permissions(), static_cast<std::filesystem::perms>(0751));
  EXPECT_EQ(file_bytes(paths.old_file), "old program");
  EXPECT_FALSE(std::filesystem::exists(paths.new_file));
}

TEST_F(InstallTest, AStagedFileChangedAfterItsCheckIsRefused) {
  auto update = staged();
  ASSERT_EQ(::pwrite(update.file->fd(), "X", 1, 100), 1);
  const auto paths = platform::update_swap_paths(program);
  auto installed = platform::install_update_file(update, paths);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().detail, "the staged update changed after it was checked");
  EXPECT_EQ(file_bytes(program), "old program");
  EXPECT_FALSE(std::filesystem::exists(paths.new_file));
  EXPECT_FALSE(std::filesystem::exists(paths.old_file));
}

// As a user who may not write the program's folder (a child process that gave up root).
TEST_F(InstallTest, AFolderTheUserCannotWriteIsRefusedUntouched) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to become another user";
  auto update = staged();
  for (auto p = folder; p != p.root_path() && p.has_parent_path(); p = p.parent_path()) {
    if (p == dir.path().parent_path()) break;
    ::chmod(p.c_str(), 0755);
  }
  // The child is a copy of this thread alone: a runtime thread that held an allocator lock at the
  // fork (AddressSanitizer's, for one) would leave the child waiting for it for ever.
  tasks.runtime().stop();
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipe_fds[0]);
    std::string out;
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) out = "could not drop root";
    if (out.empty()) {
      auto checked = platform::check_update_folder(program);
      auto installed = platform::install_update_file(update, platform::update_swap_paths(program));
      out = (checked ? std::string("checked ok") : checked.error().detail) + "\n" +
            (installed ? std::string("installed") : installed.error().detail);
    }
    [[maybe_unused]] auto written = ::write(pipe_fds[1], out.data(), out.size());
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string got;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;)
    got.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string refused = "updates need write access to " + folder.string();
  EXPECT_EQ(got, refused + "\n" + refused);
  EXPECT_EQ(file_bytes(program), "old program");
  EXPECT_FALSE(std::filesystem::exists(platform::update_swap_paths(program).new_file));
}

}  // namespace
}  // namespace zav::test
