// remote_mkdir, remote_rename and remote_delete as a table over SFTP, FTP and WebDAV sites: never
// over an existing item, never the root, into the versions folder on a site that keeps deleted
// files and for good inside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "core/json/escape.hpp"
#include "desktop/commands/remote_changes.hpp"
#include "tests/commands/site_peers.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

// Checks what mkdir, rename and delete requests do to a real site by comparing both the JSON reply
// and the files on disk. A test opens a session, writes files through the peer, sends commands
// with that session's id, then looks at the result: at() gives a path as the site sees it and
// disk() the same item locally. Errors are compared as whole replies or by their code alone. Log
// lines are checked too, so their wording is part of what these tests fix.
std::string code_of(const webview::Reply& r) {
  auto p = r.json.find(R"("code":")");
  // The marker is 8 characters long, so {"code":"CONNECTION",...} gives CONNECTION. A reply
  // without a code comes back whole, which makes a failed comparison show what was really
  // answered.
  return p == std::string::npos ? r.json : r.json.substr(p + 8, r.json.find('"', p + 8) - p - 8);
}

using RemoteChangeCommands = SiteCommandTest;
ZAV_SITE_KINDS(RemoteChangeCommands);

TEST_P(RemoteChangeCommands, MkdirAndRenameNeverReplace) {
  const std::string id = session();
  // Started after the session is open, so lines logged while connecting stay out of the exact list
  // compared below.
  LogCapture logs;
  // Nothing named "a" exists, so this works because ".." is resolved in the path; the log line
  // further down names plain "d".
  EXPECT_EQ(run("remote_mkdir", id, R"("path":)" + json::quoted(at("a/../d"))),
            (webview::Reply{true, "null"}));
  EXPECT_TRUE(fs::is_directory(disk("d")));
  EXPECT_FALSE(run("remote_mkdir", id, R"("path":)" + json::quoted(at("x/y"))).ok);  // no parents made
  peer_.write("f", "F");
  peer_.write("g", "G");
  // The targets are the file itself, another file and a folder. All three must be refused, and "f"
  // must survive them for the later rename to succeed.
  for (const char* taken : {"f", "g", "d"}) {
    auto r = run("remote_rename", id,
                 R"("from":)" + json::quoted(at("f")) + R"(,"to":)" + json::quoted(at(taken)));
    EXPECT_EQ(r.json, R"({"code":"INVALID_INPUT","message":"invalid input: )" + at(taken) +
                          R"( already exists","retryable":false})");
  }
  EXPECT_TRUE(
      run("remote_rename", id, R"("from":)" + json::quoted(at("f")) + R"(,"to":)" + json::quoted(at("d/h")))
          .ok);
  EXPECT_TRUE(fs::exists(disk("d/h")) && !fs::exists(disk("f")));
  // Exactly two lines: the failed mkdir and the three refused renames add nothing at Info level.
  EXPECT_EQ(logs.messages(log::Level::Info),
            (std::vector<std::string>{"remote: created folder " + at("d"),
                                      "remote: renamed " + at("f") + " -> " + at("d/h")}));
  EXPECT_EQ(code_of(run("remote_mkdir", "nobody", R"("path":"/x")")), "CONNECTION");
}

// Needs no site, since the wording is computed from the two paths and the folder flag. The same
// parent makes a "rename", a different one a "move". A move that keeps the name mentions the old
// folder (/docs/pics to /old/pics gives "from /docs"), while one that also changes the name gives
// the full old path.
TEST(RenameActivity, Wording) {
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

TEST_P(RemoteChangeCommands, DeleteKeepsCopiesAndNeverTakesTheRoot) {
  const std::string id = session(30);
  peer_.write("docs/a.txt", "A");
  peer_.write("docs/sub/b", "B");
  peer_.write("top", "T");
  LogCapture logs;
  EXPECT_EQ(run("remote_delete", id, R"("targets":[])"), (webview::Reply{true, "null"}));
  // Targets are handled in order and the first refusal ends the run: the two before "a/..", which
  // reduces to the root, stay deleted, and "top" after it is not reached.
  auto r = run("remote_delete", id,
               R"("targets":[)" + json::quoted(at("docs/a.txt")) + "," + json::quoted(at("docs/sub")) +
                   R"(,"a/..",)" + json::quoted(at("top")) + "]");
  EXPECT_EQ(
      r.json,
      R"({"code":"PATH_INVALID","message":"invalid path: refusing to delete the root folder","retryable":false})");
  EXPECT_TRUE(fs::exists(disk("top")));  // after the refused target: untouched
  EXPECT_FALSE(fs::exists(disk("docs/a.txt")) || fs::exists(disk("docs/sub")));
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(disk(".zav-versions/docs")))
    kept.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting puts "a.txt~..." at index 0 and "sub~..." at 1
  // for the checks below.
  std::sort(kept.begin(), kept.end());
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_TRUE(kept[0].starts_with("a.txt~") && kept[0].ends_with("~deleted")) << kept[0];
  // A deleted folder is kept as one item: the suffix goes on "sub", and "b" inside keeps its plain
  // name.
  EXPECT_TRUE(kept[1].starts_with("sub~") && fs::exists(disk(".zav-versions/docs/" + kept[1] + "/b")))
      << kept[1];
  const std::string versions = at(".zav-versions/docs");
  std::vector<std::string> lines;
  // Filtering by target leaves out other parts' messages, so the count covers the two deletions,
  // with no line for the refused root.
  for (const auto& e : logs.events())
    if (e.target == "zav_courier_lib::commands") lines.push_back(e.message);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "remote: deleted " + at("docs/a.txt") + " (kept as " + versions + "/" + kept[0] + ")");

  // Inside the versions folder an item goes for good; outside the start folder nothing is kept or lost.
  EXPECT_TRUE(run("remote_delete", id, R"("targets":[)" + json::quoted(versions + "/" + kept[1]) + "]").ok);
  EXPECT_FALSE(fs::exists(disk(".zav-versions/docs/" + kept[1])));
  EXPECT_EQ(logs.messages(log::Level::Info).back(),
            "remote: permanently deleted " + versions + "/" + kept[1]);
  // A second peer has a folder of its own, so its path lies outside the open session's start
  // folder.
  SitePeer outside(GetParam());
  outside.write("o", "O");
  auto refused = run("remote_delete", id, R"("targets":[)" + json::quoted(outside.site("o")) + "]");
  EXPECT_NE(refused.json.find("is outside the site's start folder"), std::string::npos) << refused.json;
  EXPECT_TRUE(fs::exists(outside.disk("o")));
}

TEST_P(RemoteChangeCommands, AVersionsFolderOutsideTheSiteStopsTheDelete) {
  peer_.write("keep", "K");
  // Besides the root, the start folder and an unrelated folder, a relative path and one with ".."
  // are refused, even though the last would resolve to a place inside the start folder.
  for (std::string bad : {std::string("/"), at(""), at("") + "/", std::string("/tmp/elsewhere"),
                          std::string("v"), at("a/../v")}) {
    Profile p = peer_.profile("v", sshd().port(), *keyring_);
    p.keep_deleted_days = 7;
    p.versions_path = bad;
    ASSERT_TRUE(state_->store->save_profile(p, 2));
    // The profile is saved by hand here, so the SFTP host key has to be trusted before connecting.
    if (GetParam() == SiteKind::Sftp) {
      ASSERT_TRUE(state_->store->trust_host_key(
          {"127.0.0.1", sshd().port(), "ssh-ed25519", sshd().fingerprint("ssh-ed25519"), 1}));
    }
    const std::string id = open_session("v");
    // PATH_INVALID rather than CONNECTION shows that the session did open and that the bad folder
    // is noticed at the delete. It must not fall back to deleting for good.
    EXPECT_EQ(code_of(run("remote_delete", id, R"("targets":[)" + json::quoted(at("keep")) + "]")),
              "PATH_INVALID")
        << bad;
    EXPECT_TRUE(fs::exists(disk("keep"))) << bad;
  }
}

TEST_P(RemoteChangeCommands, WithoutVersionsDeleteIsForGood) {
  const std::string id = session();
  peer_.mkdirs("d/e");
  EXPECT_TRUE(run("remote_delete", id, R"("targets":[)" + json::quoted(at("d")) + "]").ok);
  EXPECT_FALSE(fs::exists(disk("d")));
  // The versions folder must not even be created when the site keeps no copies.
  EXPECT_FALSE(fs::exists(disk(".zav-versions")));
}

}  // namespace
}  // namespace zav::test
