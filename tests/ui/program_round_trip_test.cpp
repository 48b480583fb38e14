// Starts the real program under xvfb-run and waits for its page to show what app_info answered:
// the embedded page loads from the program's scheme, calls the command through the bridge, and
// renders the version. The program's --self-check reports the outcome and exits. The program has no
// WebDriver switch; its test build has.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

struct Outcome {
  int exit_code = -1;
  std::string output;
};

// Runs a shell command line (our own paths only) and collects its output and exit code.
Outcome run(const std::string& command_line) {
  Outcome out;
  FILE* pipe = ::popen(command_line.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
    out.output.append(buffer, n);
  const int status = ::pclose(pipe);
  out.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}

TEST(ProgramRoundTrip, ThePageShowsTheVersionTheBackEndAnswered) {
  const std::filesystem::path program = std::filesystem::path(ZAV_BINARY_DIR) / "desktop" / "zav-courier";
  ASSERT_TRUE(std::filesystem::exists(program)) << program;
  // A time limit of its own, so a hung web view fails the test instead of stalling the run.
  // The program's data folder (database, log) goes into a folder of this run.
  char data_home[] = "/tmp/zav-self-check-XXXXXX";
  ASSERT_NE(::mkdtemp(data_home), nullptr);
  const Outcome outcome = run(std::string("XDG_DATA_HOME=") + data_home + " timeout -k 5 120 xvfb-run -a '" +
                              program.string() + "' --self-check 2>&1");
  std::filesystem::remove_all(data_home);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_NE(outcome.output.find("self-check passed: the page shows \"ready 0.3.7\""), std::string::npos)
      << outcome.output;
}

// The program users run has no WebDriver switch: --automation is an unknown option there, and only
// the test build beside it accepts it.
TEST(ProgramRoundTrip, OnlyTheTestBuildAcceptsAutomation) {
  const std::filesystem::path dir = std::filesystem::path(ZAV_BINARY_DIR) / "desktop";
  const Outcome plain =
      run("timeout -k 5 30 '" + (dir / "zav-courier").string() + "' --automation --version 2>&1");
  EXPECT_EQ(plain.exit_code, 2) << plain.output;
  EXPECT_NE(plain.output.find("usage:"), std::string::npos) << plain.output;
  const Outcome test_build =
      run("timeout -k 5 30 '" + (dir / "zav-courier-automation").string() + "' --automation --version 2>&1");
  EXPECT_EQ(test_build.exit_code, 0) << test_build.output;
}

}  // namespace
