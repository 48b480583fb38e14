// Settings commands through the command table over a real store.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "desktop/commands/settings.hpp"
#include "tests/commands/command_fixture.hpp"

namespace zav::test {
namespace {

using SettingsCommands = CommandFixture;

// A save replaces the whole stored document rather than merging into it, and a get before any save
// answers the defaults, so the store needs no seeding.
TEST_F(SettingsCommands, SaveReplacesTheDocumentAndGetAnswersIt) {
  auto first = call("get_settings");
  ASSERT_TRUE(first.ok);
  EXPECT_EQ(first.json, json::write(Settings{}));

  // An unknown key does not fail the save. The watch leaves out `enabled`, which must then be
  // stored as true.
  ASSERT_EQ(call("save_settings", R"({"settings":{"theme":"dark","unknownKey":1,"watches":[)"
                                  R"({"id":"w","localPath":"/l","profileId":"p","remotePath":"/r"}]}})"),
            (webview::Reply{true, "null"}));
  auto stored = state_->store->load_settings();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->theme, Theme::Dark);
  ASSERT_EQ(stored->watches.size(), 1u);
  EXPECT_TRUE(stored->watches[0].enabled);
  EXPECT_EQ(call("get_settings").json, json::write(*stored));

  // The empty object is saved over the dark theme, and the theme falls back to System: a key left
  // out takes its default, not the value stored before.
  ASSERT_EQ(call("save_settings", R"({"settings":{}})"), (webview::Reply{true, "null"}));
  EXPECT_EQ(state_->store->load_settings()->theme, Theme::System);
}

// The light theme saved first is the marker. It differs from the default System, so a refused save
// that wrote anything, even defaults, would show in the check after each case.
TEST_F(SettingsCommands, RefusalsSaveNothing) {
  ASSERT_TRUE(call("save_settings", R"({"settings":{"theme":"light"}})").ok);
  struct Case {
    std::string args, fragment;
    bool plain;  // an argument text rather than a CommandError
  };
  const Case cases[] = {
      {R"({"settings":{"maxConcurrent":0}})", "limits must be at least 1", false},
      {R"({"settings":{"maxPerServer":101}})", "at most 100 simultaneous transfers", false},
      {R"({"settings":{"theme":"blue"}})", "unknown variant `blue`", true},
      {R"({"settings":{"maxConcurrent":"4"}})", "invalid type: string", true},
      {R"({"settings":{"siteSync":{"path":"/x"}}})", "missing field `profileId`", true},
  };
  for (const auto& c : cases) {
    auto r = call("save_settings", c.args);
    EXPECT_FALSE(r.ok) << c.args;
    EXPECT_NE(r.json.find(c.fragment), std::string::npos) << r.json;
    // Comparing with `c.plain` checks both directions: text that does not parse must carry the
    // argument prefix, while a value that parses but breaks a limit must not.
    EXPECT_EQ(r.json.starts_with("\"invalid args `settings` for command `save_settings`"), c.plain) << r.json;
    EXPECT_EQ(state_->store->load_settings()->theme, Theme::Light);
  }
  // 200 attempts are accepted, so the bound of 100 that refused 101 for `maxPerServer` does not
  // apply to this field.
  EXPECT_TRUE(call("save_settings", R"({"settings":{"maxAttempts":200}})").ok);
}

TEST(WatchRules, AnyDifferenceOrReorderingIsAChange) {
  WatchRule a{"a", "/l", "p", "/r", true, {"*.tmp"}};
  WatchRule b{"b", "/l2", "p", "/r", true, {}};
  // The rule is taken by value, so each change is made to a copy and `a` stays the same for the
  // next comparison.
  auto with = [](WatchRule r, auto change) {
    change(r);
    return r;
  };
  EXPECT_FALSE(desktop::watch_rules_changed({}, {}));
  EXPECT_FALSE(desktop::watch_rules_changed({a, b}, {a, b}));
  // The same two rules in another order count as a change, so the comparison goes by position and
  // not by id.
  EXPECT_TRUE(desktop::watch_rules_changed({a, b}, {b, a}));
  EXPECT_TRUE(desktop::watch_rules_changed({a}, {a, b}));
  EXPECT_TRUE(desktop::watch_rules_changed({a}, {with(a, [](WatchRule& r) { r.enabled = false; })}));
  EXPECT_TRUE(
      desktop::watch_rules_changed({a}, {with(a, [](WatchRule& r) { r.exclude.push_back("*.log"); })}));
  EXPECT_TRUE(desktop::watch_rules_changed({a}, {with(a, [](WatchRule& r) { r.remotePath = "/r2"; })}));
}

}  // namespace
}  // namespace zav::test
