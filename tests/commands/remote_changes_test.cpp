// remote_mkdir, remote_rename and remote_delete on a real sshd: never over an existing item, never
// the root, into the versions folder on a site that keeps deleted files and for good inside it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/escape.hpp"
#include "desktop/commands/remote_changes.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

class RemoteChangeCommands : public CommandFixture {
 protected:
  std::string at(const std::string& name) const { return tree_.str() + "/" + name; }
  webview::Reply run(const std::string& command, const std::string& session, const std::string& rest) {
    return call(command, R"({"sessionId":")" + session + R"(",)" + rest + "}");
  }
  std::string code(const webview::Reply& r) {
    auto p = r.json.find(R"("code":")");
    return p == std::string::npos ? r.json : r.json.substr(p + 8, r.json.find('"', p + 8) - p - 8);
  }
  std::string session(bool keeps_versions) {
    Profile p = sftp_site("c");
    p.remote_path = tree_.str();
    p.keep_deleted_days = keeps_versions ? 30 : 0;
    EXPECT_TRUE(state_->store->save_profile(p, 2));
    return open_session("c");
  }
  TempDir tree_;
};

TEST_F(RemoteChangeCommands, MkdirAndRenameNeverReplace) {
  const std::string id = session(false);
  LogCapture logs;
  EXPECT_EQ(run("remote_mkdir", id, R"("path":)" + json::quoted(at("a/../d"))),
            (webview::Reply{true, "null"}));
  EXPECT_TRUE(fs::is_directory(at("d")));
  EXPECT_FALSE(run("remote_mkdir", id, R"("path":)" + json::quoted(at("x/y"))).ok);  // no parents made
  std::ofstream(at("f")) << "F";
  std::ofstream(at("g")) << "G";
  for (const char* taken : {"f", "g", "d"}) {
    auto r = run("remote_rename", id,
                 R"("from":)" + json::quoted(at("f")) + R"(,"to":)" + json::quoted(at(taken)));
    EXPECT_EQ(r.json, R"({"code":"INVALID_INPUT","message":"invalid input: )" + at(taken) +
                          R"( already exists","retryable":false})");
  }
  EXPECT_TRUE(
      run("remote_rename", id, R"("from":)" + json::quoted(at("f")) + R"(,"to":)" + json::quoted(at("d/h")))
          .ok);
  EXPECT_TRUE(fs::exists(at("d/h")) && !fs::exists(at("f")));
  EXPECT_EQ(logs.messages(log::Level::Info),
            (std::vector<std::string>{"remote: created folder " + at("d"),
                                      "remote: renamed " + at("f") + " -> " + at("d/h")}));
  EXPECT_EQ(code(run("remote_mkdir", "nobody", R"("path":"/x")")), "CONNECTION");
}

TEST_F(RemoteChangeCommands, RenameActivityWording) {
  using desktop::rename_activity;
  struct Case {
    const char *from, *to;
    bool folder;
    const char *action, *details;
  } cases[] = {
      {"/docs/a.txt", "/docs/b.txt", false, "rename", "file, was a.txt"},
      {"/docs/pics", "/old/pics", true, "move", "folder, from /docs"},
      {"/docs/a.txt", "/old/b.txt", false, "move", "file, from /docs/a.txt"},
      {"/a", "/b", false, "rename", "file, was a"},
  };
  for (const auto& c : cases) {
    auto a = rename_activity(c.from, c.to, c.folder);
    EXPECT_EQ(a.action, c.action) << c.from;
    EXPECT_EQ(a.details, c.details) << c.from;
  }
}

TEST_F(RemoteChangeCommands, DeleteKeepsCopiesAndNeverTakesTheRoot) {
  const std::string id = session(true);
  fs::create_directories(at("docs/sub"));
  std::ofstream(at("docs/a.txt")) << "A";
  std::ofstream(at("docs/sub/b")) << "B";
  std::ofstream(at("top")) << "T";
  LogCapture logs;
  EXPECT_EQ(run("remote_delete", id, R"("targets":[])"), (webview::Reply{true, "null"}));
  auto r = run("remote_delete", id,
               R"("targets":[)" + json::quoted(at("docs/a.txt")) + "," + json::quoted(at("docs/sub")) +
                   R"(,"a/..",)" + json::quoted(at("top")) + "]");
  EXPECT_EQ(
      r.json,
      R"({"code":"PATH_INVALID","message":"invalid path: refusing to delete the root folder","retryable":false})");
  EXPECT_TRUE(fs::exists(at("top")));  // after the refused target: untouched
  EXPECT_FALSE(fs::exists(at("docs/a.txt")) || fs::exists(at("docs/sub")));
  const std::string versions = at(".zav-versions/docs");
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(versions))
    kept.push_back(e.path().filename().string());
  std::sort(kept.begin(), kept.end());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].starts_with("a.txt~") && kept[0].ends_with("~deleted")) << kept[0];
  EXPECT_TRUE(kept[1].starts_with("sub~") && fs::exists(versions + "/" + kept[1] + "/b")) << kept[1];
  auto lines = logs.messages(log::Level::Info);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "remote: deleted " + at("docs/a.txt") + " (kept as " + versions + "/" + kept[0] + ")");

  // Inside the versions folder an item goes for good; outside the start folder nothing is kept or lost.
  EXPECT_TRUE(run("remote_delete", id, R"("targets":[)" + json::quoted(versions + "/" + kept[1]) + "]").ok);
  EXPECT_FALSE(fs::exists(versions + "/" + kept[1]));
  EXPECT_EQ(logs.messages(log::Level::Info).back(),
            "remote: permanently deleted " + versions + "/" + kept[1]);
  TempDir outside;
  std::ofstream(outside.path() / "o") << "O";
  auto refused = run("remote_delete", id, R"("targets":[)" + json::quoted(outside.str() + "/o") + "]");
  EXPECT_NE(refused.json.find("is outside the site's start folder"), std::string::npos) << refused.json;
  EXPECT_TRUE(fs::exists(outside.path() / "o"));
}

TEST_F(RemoteChangeCommands, AVersionsFolderOutsideTheSiteStopsTheDelete) {
  std::ofstream(at("keep")) << "K";
  for (std::string bad : {std::string("/"), tree_.str(), tree_.str() + "/", std::string("/tmp/elsewhere"),
                          std::string("v"), tree_.str() + "/a/../v"}) {
    Profile p = sftp_site("v");
    p.remote_path = tree_.str();
    p.keep_deleted_days = 7;
    p.versions_path = bad;
    ASSERT_TRUE(state_->store->save_profile(p, 2));
    const std::string id = open_session("v");
    EXPECT_EQ(code(run("remote_delete", id, R"("targets":[)" + json::quoted(at("keep")) + "]")),
              "PATH_INVALID")
        << bad;
    EXPECT_TRUE(fs::exists(at("keep"))) << bad;
  }
}

TEST_F(RemoteChangeCommands, WithoutVersionsDeleteIsForGood) {
  const std::string id = session(false);
  fs::create_directories(at("d/e"));
  EXPECT_TRUE(run("remote_delete", id, R"("targets":[)" + json::quoted(at("d")) + "]").ok);
  EXPECT_FALSE(fs::exists(at("d")));
  EXPECT_FALSE(fs::exists(at(".zav-versions")));
}

}  // namespace
}  // namespace zav::test
