// Server archive command lines and the tool runner that judges their exit status.
#include "core/fs/ops/archive.hpp"
#include "core/fs/tool_runner.hpp"
#include "tests/fs/fs_test.hpp"
#include "tests/support/test_env.hpp"

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace zav::test {
namespace {

// Text goes inside single quotes, where a shell expands nothing. A single quote cannot appear
// there, so it becomes four characters: close, escaped quote, reopen. The empty text still gives a
// pair of quotes, which keeps it an argument instead of vanishing.
TEST(ShellQuote, Table) {
  struct Case {
    std::string text, want;
  };
  for (const Case& c : {Case{"it's", R"('it'\''s')"}, Case{"", "''"}, Case{"a b", "'a b'"},
                        Case{"$HOME `id`; rm", "'$HOME `id`; rm'"}, Case{"''", R"(''\'''\''')"}})
    EXPECT_EQ(shell_quote(c.text), c.want) << c.text;
}

TEST(TarCommand, Table) {
  struct Case {
    std::string archive;
    std::vector<std::string> names;
    std::string folder;
    bool zip;
    std::string want;
  };
  // The tar form picks the folder with -C, while the zip form changes directory first and uses &&
  // so that zip does not run when cd fails. In both, "--" ends the options, which is why the name
  // "-rf" needs quoting but no "./" prefix.
  const Case cases[] = {
      {"/home/u/x.tar.gz",
       {"a", "b"},
       "/home/u",
       false,
       "tar -czf '/home/u/x.tar.gz' -C '/home/u' -- 'a' 'b'"},
      {"/home/u/x.zip",
       {"a", "b"},
       "/home/u",
       true,
       "cd '/home/u' && zip -r -q -y '/home/u/x.zip' -- 'a' 'b'"},
      {"/a/x.tar.gz", {}, "/a", false, "tar -czf '/a/x.tar.gz' -C '/a' -- "},
      {"/a/x.tar.gz",
       {"it's", "-rf", "$(id)"},
       "/a",
       false,
       R"(tar -czf '/a/x.tar.gz' -C '/a' -- 'it'\''s' '-rf' '$(id)')"},
      // A relative folder or archive that begins with "-" gets "./" so neither can pass for an option.
      {"-x.zip", {"a"}, "-dir", true, "cd './-dir' && zip -r -q -y './-x.zip' -- 'a'"},
      {"-", {"a"}, "-C", false, "tar -czf './-' -C './-C' -- 'a'"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tar_command(c.archive, c.names, c.folder, c.zip), c.want);
}

// The line as a POSIX shell runs it: awkward names arrive as names and nothing else runs.
TEST(TarCommand, AShellRunsItWithAwkwardNamesIntact) {
  TempDir dir;
  namespace stdfs = std::filesystem;
  // Unquoted, these would be expanded, split at the space or cut at the semicolon. Each file is
  // created under its literal name, so tar finds it only if the name arrives unchanged.
  std::vector<std::string> names = {"it's", "-rf", "$(touch pwned)", "a b;c", "`id`"};
  for (const std::string& n : names)
    std::ofstream(dir.path() / n) << n;
  std::string archive = (dir.path() / "out.tar.gz").string();
  std::string line = tar_command(archive, names, dir.str(), false);
  int status = std::system(line.c_str());
  // std::system answers a wait status, not an exit code, so a normal exit is confirmed before the
  // code is extracted.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << line;
  EXPECT_FALSE(stdfs::exists(dir.path() / "pwned"));
  FILE* listing = ::popen(("tar -tzf " + shell_quote(archive)).c_str(), "r");
  ASSERT_NE(listing, nullptr);
  std::string out;
  char buf[256];
  // fgets returns at most 255 characters at a time; appending the pieces rejoins longer lines
  // before the search.
  while (std::fgets(buf, sizeof buf, listing))
    out += buf;
  ::pclose(listing);
  for (const std::string& n : names)
    EXPECT_NE(out.find(n + "\n"), std::string::npos) << n << " missing from\n" << out;
}

class ToolRunner : public MemoryFsTest {
 protected:
  void SetUp() override {
    MemoryFs::Options options;
    options.can_exec = true;
    fs_ = MemoryFs::make(options);
  }
  // Scripts the backend to answer any command with this output, then runs a fixed command whose
  // text StatusTable checks at the end.
  Status answer(ExecOutput out) {
    fs_->on_exec([out](std::string_view) -> Result<ExecOutput> { return out; });
    return run(run_archive_tool(*fs_, "tar -czf 'x' -- 'a'"));
  }
};

TEST_F(ToolRunner, StatusTable) {
  struct Case {
    ExecOutput out;
    std::optional<CoreError::Kind> kind;  // none: success
    std::string message;
  };
  // Status 0 succeeds even with a warning, 127 means the tool is absent, and other statuses or
  // none at all are storage problems. The detail comes trimmed from the second text, or from the
  // first when the second is empty: "out" with " err " reports "err".
  const Case cases[] = {
      {{"", "warning: something\n", 0}, std::nullopt, ""},
      {{"", "  sh: 1: zip: not found\n", 127},
       CoreError::Kind::Protocol,
       "protocol error: the server does not have the tool needed: sh: 1: zip: not found"},
      {{"tar: a: Cannot stat\n", "", 2},
       CoreError::Kind::Storage,
       "the server reported a problem: tar: a: Cannot stat"},
      {{"out", " err ", 1}, CoreError::Kind::Storage, "the server reported a problem: err"},
      {{"", "", std::nullopt}, CoreError::Kind::Storage, "the server reported a problem: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Status r = answer(c.out);
    if (!c.kind) {
      EXPECT_TRUE(r);
      continue;
    }
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, *c.kind);
    EXPECT_TRUE(r.error().message().ends_with(c.message)) << r.error().message();
  }
  // The fake records the command line as the call's path, which shows that the runner passes it on
  // unaltered.
  EXPECT_EQ(paths_of(FsOp::Exec).front(), "tar -czf 'x' -- 'a'");
}

// Default options leave command execution off, and the backend's own refusal comes through without
// being reworded.
TEST_F(ToolRunner, ABackendWithoutCommandsAnswersItsRefusal) {
  auto plain = MemoryFs::make();
  Status r = run(run_archive_tool(*plain, "zip"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "protocol error: this connection cannot run commands; use SFTP");
}

}  // namespace
}  // namespace zav::test
