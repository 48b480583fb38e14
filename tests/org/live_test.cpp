// The live link against our fake organisation server's live socket: the server's notices change
// the department sites, reach the page as events or end the session; a link the server drops is
// opened again after the back-off, which grows while the server cannot be reached (the waits are
// asked of the organisation clock that the test moves).
#include <gtest/gtest.h>

#include "core/async/block_on.hpp"
#include "desktop/org/org_live_link.hpp"
#include "tests/org/org_env.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

using std::chrono::seconds;

bool contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

class OrgLive : public OrgFixture {
 protected:
  json::Value live() { return fake_org().control("GET", "live"); }
  std::uint64_t open_links() { return live().find("open")->as_uint(); }
  std::uint64_t opened_links() { return live().find("opened")->as_uint() - opened_before_; }
  void notice(const std::string& text) {
    json::Value body = json::Value::object();
    body.set("text", text);
    fake_org().control("POST", "live/send", json::write(body));
  }
  bool has_event(const std::string& event) {
    for (const std::string& e : run().sink->events())
      if (e == event) return true;
    return false;
  }
  // Signed in with the link open.
  void linked() {
    sign_in();
    ASSERT_TRUE(eventually([&] { return open_links() == 1; }));
  }
  // Only the live link runs (no presence task), under a token of the test's; the waits and links
  // counted from here.
  CancellationToken link_alone() {
    sign_in();
    run().org().replace_tasks(std::nullopt);
    EXPECT_TRUE(eventually([&] { return open_links() == 0 && run().clock->sleeping() == 0; }));
    asked_before_ = run().clock->asked().size();
    opened_before_ = live().find("opened")->as_uint();
    CancellationToken token;
    run().app.spawn(desktop::run_live_link(run().state, token));
    EXPECT_TRUE(eventually([&] { return open_links() == 1; }));
    return token;
  }
  std::vector<seconds> waits() {
    const std::vector<seconds> all = run().clock->asked();
    return {all.begin() + static_cast<std::ptrdiff_t>(asked_before_), all.end()};
  }
  void wait_asleep(std::size_t asked) {
    ASSERT_TRUE(eventually([&] { return waits().size() == asked && run().clock->sleeping() == 1; }))
        << waits().size();
  }
  std::size_t asked_before_ = 0;
  std::uint64_t opened_before_ = 0;
};

TEST_F(OrgLive, NoticesChangeTheSitesAndReachThePage) {
  linked();
  // The session's tasks: the link and the presence reports, both under the session's token.
  EXPECT_EQ(run().clock->sleeping(), 1u);

  fake_org().state(R"({"sites":[{"id":"d9","name":"Pushed","host":"h","level":"upload"}]})");
  notice(R"({"type":"sites_changed"})");
  ASSERT_TRUE(eventually([&] { return run().state->store->get_profile("org:d9").has_value(); }));
  EXPECT_TRUE(eventually([&] { return run().org().level("org:d9") == desktop::AccessLevel::Upload; }));
  fake_org().state(R"({"sites":[{"id":"d9","name":"Renamed","host":"h"}]})");
  notice(R"({"type":"sites_changed"})");
  ASSERT_TRUE(eventually([&] {
    auto p = run().state->store->get_profile("org:d9");
    return p && p->name == "Renamed";
  }));
  fake_org().state(R"({"sites":[]})");
  notice(R"({"type":"sites_changed"})");
  ASSERT_TRUE(eventually([&] { return !run().state->store->get_profile("org:d9"); }));

  // Ignored: no JSON, no type, an unknown type, a message without "message", another device.
  for (const char* ignored : {"not json", R"({"type":42})", R"({"type":"party"})", R"({"type":"message"})",
                              R"([1,2])", R"({"type":"signed_out","device_id":"dev-2"})"})
    notice(ignored);
  notice(R"({"type":"message","message":{"id":7,"body":"hello"}})");
  ASSERT_TRUE(
      eventually([&] { return has_event(R"(org {"type":"message","message":{"id":7,"body":"hello"}})"); }));
  int messages = 0;
  for (const std::string& e : run().sink->events())
    messages += e.starts_with(R"(org {"type":"message")");
  EXPECT_EQ(messages, 1);
  EXPECT_TRUE(run().org().token());
  EXPECT_EQ(open_links(), 1u);

  // This device signed out by an admin: locked out, the link closed and not opened again.
  notice(R"({"type":"signed_out","device_id":"dev-1"})");
  ASSERT_TRUE(eventually([&] { return !run().org().token(); }));
  EXPECT_EQ(run().org().session().blocked, "this device was signed out by your department admin");
  EXPECT_TRUE(eventually([&] { return open_links() == 0; }));
  run().clock->advance(seconds(120));
  EXPECT_EQ(opened_links(), 1u);
}

TEST_F(OrgLive, ABlockedNoticeLocksOut) {
  linked();
  notice(R"({"type":"blocked"})");
  ASSERT_TRUE(eventually(
      [&] { return has_event(R"(org {"type":"blocked","reason":"your account has been blocked"})"); }));
  EXPECT_FALSE(run().org().token());
  EXPECT_TRUE(eventually([&] { return open_links() == 0; }));
}

TEST_F(OrgLive, ASignedOutNoticeWithoutADeviceLocksOutOnlyAComputerWithoutOne) {
  linked();
  notice(R"({"type":"signed_out"})");  // this computer has the id dev-1
  notice(R"({"type":"message","message":"after"})");
  ASSERT_TRUE(eventually([&] { return has_event(R"(org {"type":"message","message":"after"})"); }));
  EXPECT_TRUE(run().org().token());
  run().org().change_session([](desktop::OrgSession& s) { s.device_id.reset(); });
  notice(R"({"type":"signed_out"})");
  EXPECT_TRUE(eventually([&] { return !run().org().token(); }));
}

TEST_F(OrgLive, ADroppedLinkIsOpenedAgainAfterAGrowingWait) {
  CancellationToken token = link_alone();
  fake_org().control("POST", "live/drop");
  wait_asleep(1);
  EXPECT_EQ(waits(), std::vector<seconds>{seconds(5)});
  EXPECT_EQ(opened_links(), 1u);
  run().clock->advance(seconds(5));  // the server answers /me: the link opens again
  ASSERT_TRUE(eventually([&] { return opened_links() == 2 && open_links() == 1; }));

  // The server unreachable: the waits grow 5, 10, 15, 15 (never longer than 15 s).
  fake_org().state(R"({"live_status":503})");
  fake_org().script(R"({"path":"/api/v1/me","status":503,"body":{"message":"busy"},"times":3})");
  fake_org().control("POST", "live/drop");
  const std::vector<seconds> growing = {seconds(5), seconds(10), seconds(15), seconds(15)};
  std::vector<seconds> expected = {seconds(5)};
  for (std::size_t i = 0; i < growing.size(); ++i) {
    expected.push_back(growing[i]);
    wait_asleep(expected.size());
    EXPECT_EQ(waits(), expected);
    if (i + 1 == growing.size()) fake_org().state(R"({"live_status":null})");
    run().clock->advance(growing[i]);
  }
  ASSERT_TRUE(eventually([&] { return open_links() == 1; }));
  EXPECT_EQ(opened_links(), 3u);

  // Cancelling the token while the link is open ends the task without a log line.
  LogCapture logs;
  token.cancel();
  EXPECT_TRUE(eventually([&] { return open_links() == 0; }));
  for (const CapturedEvent& e : logs.events())
    EXPECT_FALSE(contains(e.message, "live link")) << e.message;
  EXPECT_EQ(run().clock->sleeping(), 0u);
}

}  // namespace
}  // namespace zav::test
