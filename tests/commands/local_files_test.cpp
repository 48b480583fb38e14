// The commands on this computer's disk through the command table: mkdir, rename that never
// replaces, stat of several paths, permanent delete (with the places it refuses) and the trash
// under a temporary HOME.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/escape.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

// Builds absolute paths inside a temporary tree, passes them as JSON arguments to commands in the
// table, then checks the reply, the disk and often the log. Most error checks go through code(),
// which reduces a failed reply to its error code. Steps inside a test depend on each other: a
// refused call has to leave the files as they were, because later steps use them again.
class LocalFileCommands : public CommandFixture {
 protected:
  std::string at(const std::string& name) const { return (tree_.path() / name).string(); }
  void file(const std::string& name, const std::string& text = "x") { std::ofstream(at(name)) << text; }
  std::string list_of(std::initializer_list<std::string> paths) {
    std::string s = "[";
    // The string starts as "[", so a size above 1 means an element is already there and a comma is
    // due. An empty list gives "[]".
    for (const auto& p : paths)
      s += (s.size() > 1 ? "," : "") + json::quoted(p);
    return s + "]";
  }
  std::string code(const webview::Reply& r) {
    // The searched key is eight characters long, hence the + 8 to reach the value, which ends at
    // the next quote. A reply without a code comes back whole, so a failed comparison prints it.
    auto at = r.json.find(R"("code":")");
    return at == std::string::npos ? r.json : r.json.substr(at + 8, r.json.find('"', at + 8) - at - 8);
  }
  TempDir tree_;
};

TEST_F(LocalFileCommands, MkdirAndRenameNeverReplace) {
  auto mkdir = [&](const std::string& p) {
    return call("local_mkdir", R"({"path":)" + json::quoted(p) + "}");
  };
  EXPECT_EQ(mkdir(at("d")), (webview::Reply{true, "null"}));
  EXPECT_EQ(code(mkdir(at("d"))), "STORAGE_IO");
  // Parents are not created on the way: "missing" does not exist, so the call fails.
  EXPECT_EQ(code(mkdir(at("missing/d"))), "PATH_NOT_FOUND");
  EXPECT_EQ(code(mkdir("rel")), "PATH_INVALID");

  file("a", "A");
  file("b", "B");
  auto rename = [&](const std::string& from, const std::string& to) {
    return call("local_rename", R"({"from":)" + json::quoted(from) + R"(,"to":)" + json::quoted(to) + "}");
  };
  // "b" is a file and "d" the folder made above; both must be refused with the same message.
  for (const char* taken : {"b", "d"}) {
    auto r = rename(at("a"), at(taken));
    EXPECT_EQ(r.json, R"({"code":"INVALID_INPUT","message":"invalid input: )" + at(taken) +
                          R"( already exists","retryable":false})");
  }
  // A check that follows links would find nothing here and let the rename replace the link.
  fs::create_symlink(at("nowhere"), at("dangling"));
  EXPECT_EQ(code(rename(at("a"), at("dangling"))),
            "INVALID_INPUT");  // a link that leads nowhere is there too
  // The content is read back because a replaced "b" would still exist, but hold "A".
  std::ifstream b(at("b"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(b), {}), "B");
  // This also shows that the refused renames left "a" in place.
  EXPECT_TRUE(rename(at("a"), at("d/moved")).ok);
  EXPECT_TRUE(fs::exists(at("d/moved")) && !fs::exists(at("a")));
  EXPECT_EQ(code(rename("a", at("x"))), "PATH_INVALID");
}

TEST_F(LocalFileCommands, StatKeepsOrderAndLeavesOutMissingPaths) {
  file("a");
  file("b");
  auto r = call("local_stat", R"({"paths":)" + list_of({at("a"), at("missing"), at("b")}) + "}");
  ASSERT_TRUE(r.ok) << r.json;
  auto first = r.json.find(R"("name":"a")"), second = r.json.find(R"("name":"b")");
  EXPECT_TRUE(first != std::string::npos && second != std::string::npos && first < second) << r.json;
  EXPECT_EQ(r.json.find("missing"), std::string::npos);
  // One relative path fails the whole call, although the other path is valid; only missing paths
  // are skipped.
  EXPECT_EQ(code(call("local_stat", R"({"paths":)" + list_of({at("a"), "b"}) + "}")), "PATH_INVALID");
  EXPECT_EQ(call("local_stat", R"({"paths":[]})"), (webview::Reply{true, "[]"}));
  EXPECT_EQ(call("take_shared_files"), (webview::Reply{true, "[]"}));
  EXPECT_EQ(call("local_roots").json.find(R"(["/")"), 0u);
}

TEST_F(LocalFileCommands, PermanentDeleteStopsAtTheFirstFailureAndRefusesRoots) {
  fs::create_directories(at("one/sub"));
  file("one/sub/f");
  fs::create_directories(at("locked/inner"));
  file("three");
  // Without write permission on "locked", an ordinary user cannot remove "inner" from it.
  fs::permissions(at("locked"), fs::perms::owner_read | fs::perms::owner_exec);
  LogCapture logs;
  auto del = [&](const std::string& targets) {
    return call("local_delete", R"({"targets":)" + targets + R"(,"permanent":true})");
  };
  EXPECT_EQ(del("[]"), (webview::Reply{true, "null"}));
  // The bad path comes last, yet "one" must survive: the paths are checked before anything is
  // deleted.
  EXPECT_EQ(code(del(list_of({at("one"), "three"}))), "PATH_INVALID");
  EXPECT_TRUE(fs::exists(at("one")));

  for (const std::string& refused : {std::string("/"), std::string(getenv("HOME")), std::string("/proc")}) {
    EXPECT_EQ(code(del(list_of({at("three"), refused}))), "INVALID_INPUT") << refused;
    EXPECT_TRUE(fs::exists(at("three")));
  }

  auto r = del(list_of({at("one"), at("locked/inner"), at("three")}));
  // Write access is given back before the checks, so the tree can be removed afterwards whatever
  // they find.
  fs::permissions(at("locked"), fs::perms::owner_all);
  // Permission bits do not stop root, so the expected result depends on who runs the test.
  if (::geteuid() != 0) {
    EXPECT_EQ(code(r), "PERMISSION_DENIED");
    EXPECT_FALSE(fs::exists(at("one")));
    EXPECT_TRUE(fs::exists(at("three")));
    // Only the target deleted before the failure is logged; "three" is never reached.
    EXPECT_EQ(logs.messages(log::Level::Info),
              std::vector<std::string>{"local: permanently deleted " + at("one")});
  } else {
    // root may remove anything; the lines still come one per target, in order.
    EXPECT_EQ(logs.messages(log::Level::Info),
              (std::vector<std::string>{"local: permanently deleted " + at("one"),
                                        "local: permanently deleted " + at("locked/inner"),
                                        "local: permanently deleted " + at("three")}));
  }
}

TEST_F(LocalFileCommands, DeleteToTheTrashOfATemporaryHome) {
  TempDir home;
  const char* old_home = getenv("HOME");
  // Copied at once, because setenv may invalidate the pointer that getenv returned.
  std::string saved_home = old_home ? old_home : "";
  setenv("HOME", home.str().c_str(), 1);
  setenv("XDG_DATA_HOME", (home.path() / ".local/share").c_str(), 1);
  fs::create_directories(home.path() / "work");
  for (const char* n : {"a", "b", "c"})
    std::ofstream(home.path() / "work" / n) << n;
  const std::string w = (home.path() / "work").string();

  LogCapture logs;
  auto r = call("local_delete",
                R"({"targets":)" + list_of({w + "/a", w + "/b", w + "/c"}) + R"(,"permanent":false})");
  // Restored before the first ASSERT, which would leave the test early and keep the temporary HOME
  // for later tests.
  setenv("HOME", saved_home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  ASSERT_TRUE(r.ok) << r.json;
  // The trash logs one line for the whole call, unlike the permanent delete with its line per
  // target.
  EXPECT_EQ(logs.messages(log::Level::Info), std::vector<std::string>{"local: moved 3 item(s) to the trash"});
  for (const char* n : {"a", "b", "c"}) {
    EXPECT_FALSE(fs::exists(home.path() / "work" / n));
    EXPECT_TRUE(fs::exists(home.path() / ".local/share/Trash/files" / n)) << n;
  }
  auto missing = call("local_delete", R"({"targets":)" + list_of({w + "/gone"}) + R"(,"permanent":false})");
  EXPECT_EQ(code(missing), "STORAGE_ERROR");
  EXPECT_NE(missing.json.find("could not move to trash: "), std::string::npos);
}

}  // namespace
}  // namespace zav::test
