// The Safe Net commands by saved site on a real sshd: the site list's order, the walk of the
// versions folder (what is listed, entered or ignored, and which site folder each copy belongs
// to), a live session reused instead of a connection of their own, and the bounds of restore and
// purge (".." refused, only items strictly inside the versions folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/escape.hpp"
#include "core/secrets/secrets.hpp"
#include "desktop/commands/safe_net.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

class SafeNetCommands : public CommandFixture {
 protected:
  std::string at(const std::string& name) const { return tree_.str() + "/" + name; }
  std::string kept(const std::string& name) const { return at(".zav-versions/" + name); }
  // A site on the sshd whose start folder is given unnormalised, keeping copies for `days`.
  Profile site(const std::string& id, std::uint32_t days, const std::string& name = "") {
    Profile p = sftp_site(id);
    p.remote_path = tree_.str() + "/./";
    p.keep_deleted_days = days;
    if (!name.empty()) p.name = name;
    EXPECT_TRUE(state_->store->save_profile(p, 2));
    return p;
  }
  webview::Reply on_site(const std::string& command, const std::string& id, const std::string& rest = "") {
    return call(command, R"({"profileId":")" + id + "\"" + (rest.empty() ? "" : "," + rest) + "}");
  }
  TempDir tree_;
};

TEST_F(SafeNetCommands, SitesThatKeepCopiesByName) {
  site("1", 7, "beta");
  site("2", 30, "Alpha");
  site("3", 1, "alpha2");
  site("4", 0, "aaa");
  EXPECT_EQ(call("safe_net_sites"),
            (webview::Reply{true, R"([{"id":"2","name":"Alpha","keep_days":30},{"id":"3","name":"alpha2",)"
                                  R"("keep_days":1},{"id":"1","name":"beta","keep_days":7}])"}));
}

TEST_F(SafeNetCommands, ListWalksTheVersionsFolder) {
  site("s", 30);
  EXPECT_EQ(on_site("safe_net_list", "s"), (webview::Reply{true, "[]"}));  // no versions folder yet
  write_text(kept("b.txt~1700000000~overwritten"), "bb");
  write_text(kept("a.txt~1700000000~deleted"), "a");
  write_text(kept("c~x~deleted"), "c");
  write_text(kept("docs~1700000001~deleted/inner~1~deleted"), "i");
  write_text(kept("sub/deeper/x~5~deleted"), "xxxxx");
  auto r = on_site("safe_net_list", "s");
  ASSERT_TRUE(r.ok) << r.json;
  auto expect_at = [&](std::size_t from, const std::string& path, const std::string& original) {
    auto p =
        r.json.find(R"({"path":)" + json::quoted(path) + R"(,"original":)" + json::quoted(original), from);
    EXPECT_NE(p, std::string::npos) << path << " in " << r.json;
    return p;
  };
  // Newest first; equal times by where the file stood.
  auto p = expect_at(0, kept("docs~1700000001~deleted"), at("docs"));
  EXPECT_NE(r.json.find(R"("is_dir":true)", p), std::string::npos);
  p = expect_at(p, kept("a.txt~1700000000~deleted"), at("a.txt"));
  p = expect_at(p, kept("b.txt~1700000000~overwritten"), at("b.txt"));
  p = expect_at(p, kept("sub/deeper/x~5~deleted"), at("sub/deeper/x"));
  EXPECT_EQ(r.json.find("inner~1"), std::string::npos);  // a kept folder is not entered
  EXPECT_EQ(r.json.find("c~x"), std::string::npos);
}

TEST_F(SafeNetCommands, ConnectsOnlyWithoutALiveSessionAndOnlyForSitesThatKeepCopies) {
  site("live", 200 * 365);  // the tidy-up connect starts keeps every copy
  const std::string session = open_session("live");
  write_text(kept("a~1~deleted"), "a");
  // Without its stored password the site can only be reached through the open session.
  ASSERT_TRUE(keyring_->remove(profile_secret_key("live")));
  EXPECT_TRUE(on_site("safe_net_list", "live").ok);
  ASSERT_EQ(call("disconnect", R"({"sessionId":")" + session + "\"}"), (webview::Reply{true, "null"}));
  EXPECT_NE(on_site("safe_net_list", "live").json.find("AUTH_PASSWORD_REQUIRED"), std::string::npos);

  site("off", 0);
  EXPECT_EQ(
      on_site("safe_net_list", "off").json,
      R"({"code":"INVALID_INPUT","message":"invalid input: ZAV Safe Net is off for this site","retryable":false})");
  EXPECT_EQ(on_site("safe_net_purge", "none", R"("path":"/x")").json,
            R"({"code":"PATH_NOT_FOUND","message":"not found: profile none","retryable":false})");
}

TEST_F(SafeNetCommands, RestoreAndPurgeStayInsideTheVersionsFolder) {
  site("r", 30);
  write_text(kept("docs/r.txt~1700000000~deleted"), "old");
  write_text(kept("k~1~deleted/deep/f"), "k");
  write_text(at("outside~1~deleted"), "o");
  LogCapture logs;
  EXPECT_EQ(
      on_site("safe_net_restore", "r", R"("path":)" + json::quoted(kept("docs/./r.txt~1700000000~deleted"))),
      (webview::Reply{true, json::quoted(at("docs/r.txt"))}));
  EXPECT_TRUE(fs::exists(at("docs/r.txt")));
  EXPECT_EQ(on_site("safe_net_restore", "r", R"("path":)" + json::quoted(kept("../outside~1~deleted"))).json,
            R"({"code":"PATH_INVALID","message":"invalid path: not a saved version","retryable":false})");

  const std::string refused =
      R"({"code":"PATH_INVALID","message":"invalid path: not a kept copy","retryable":false})";
  for (const std::string& bad : {at(".zav-versions"), at(".zav-versions/."), at("outside~1~deleted"),
                                 kept("k~1~deleted/../../outside~1~deleted")})
    EXPECT_EQ(on_site("safe_net_purge", "r", R"("path":)" + json::quoted(bad)).json, refused) << bad;
  EXPECT_TRUE(fs::exists(at("outside~1~deleted")) && fs::exists(kept("k~1~deleted/deep/f")));
  EXPECT_EQ(on_site("safe_net_purge", "r", R"("path":)" + json::quoted(kept("k~1~deleted"))),
            (webview::Reply{true, "null"}));
  EXPECT_FALSE(fs::exists(kept("k~1~deleted")));
  std::vector<std::string> lines;
  for (const auto& e : logs.events())
    if (e.target == "zav_courier_lib::safenet") lines.push_back(e.message);
  EXPECT_EQ(lines, (std::vector<std::string>{"ZAV Safe Net: restored " + at("docs/r.txt"),
                                             "ZAV Safe Net: permanently deleted " + kept("k~1~deleted")}));
}

}  // namespace
}  // namespace zav::test
