// Terminals through the command table on a real sshd: the pseudo-terminal's size at open and after
// a resize, the exit status in "terminal-closed", a large output arriving whole through the page's
// byte channel, and the commands' answers for ids that are not open.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <random>
#include <string>
#include <thread>

#include "desktop/org/org_state.hpp"
#include "desktop/terminal/terminals.hpp"
#include "platform/webview/byte_channels.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/commands/site_peers.hpp"
#include "tests/shell/recording_events.hpp"

namespace zav::test {
namespace {

using namespace std::chrono_literals;

// This process's resident memory in KiB.
long resident_kib() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return 0;
}

class TerminalCommands : public CommandFixture {
 protected:
  TerminalCommands() {
    app_.manage(state_);
    app_.manage(std::make_shared<desktop::Terminals>());
    app_.manage(channels_);
    desktop::register_commands(registry_);
  }

  webview::Reply call(std::string command, std::string args) {
    return call_command(registry_, std::move(command), std::move(args));
  }

  // Opens a terminal on the saved site; its id ("" on failure) and the channel's token.
  std::string open(const std::string& site, int cols, int rows) {
    token_ = "tok" + std::to_string(++opened_) + "-0123456789abcdef0123456789abcdef";
    auto r =
        call("terminal_open", R"({"profileId":")" + site + R"(","cols":)" + std::to_string(cols) +
                                  R"(,"rows":)" + std::to_string(rows) + R"(,"output":")" + token_ + R"("})");
    EXPECT_TRUE(r.ok) << r.json;
    return r.ok ? r.json.substr(1, 36) : "";
  }
  void type(const std::string& id, const std::string& text) {
    EXPECT_EQ(call("terminal_write", R"({"id":")" + id + R"(","data":)" + json::quoted(text) + "}"),
              (webview::Reply{true, "null"}));
  }

  // One pull as the page makes it: the bytes, or nullopt at the end of the channel.
  std::optional<std::string> pull() {
    std::promise<webview::PulledBytes> promise;
    auto future = promise.get_future();
    channels_->pull("main", token_, [&promise](webview::PulledBytes p) { promise.set_value(std::move(p)); });
    if (future.wait_for(30s) != std::future_status::ready) return std::nullopt;
    auto got = future.get();
    if (got.status != 200 || got.bytes.empty()) return std::nullopt;
    return std::string(got.bytes.begin(), got.bytes.end());
  }
  // Everything up to and including `needle` (all that came when the channel ended first).
  std::string read_until(const std::string& needle) {
    while (seen_.find(needle) == std::string::npos) {
      auto more = pull();
      if (!more) break;
      seen_ += *more;
    }
    auto at = seen_.find(needle);
    std::string head = at == std::string::npos ? seen_ : seen_.substr(0, at + needle.size());
    seen_.erase(0, head.size());
    return head;
  }
  std::vector<SentEvent> closed_events() {
    std::vector<SentEvent> out;
    for (auto& e : events_->sent())
      if (e.event == "terminal-closed") out.push_back(e);
    return out;
  }
  // Waits for the first "terminal-closed" of that id; its payload ("" when none came).
  std::string wait_closed(const std::string& id) {
    for (int i = 0; i < 300; ++i) {
      for (auto& e : closed_events())
        if (e.payload.find(id) != std::string::npos) return e.payload;
      std::this_thread::sleep_for(50ms);
    }
    return "";
  }

  std::shared_ptr<RecordingEvents> events_ = std::make_shared<RecordingEvents>();
  desktop::App app_{desktop::AppParts{runtime_.executor(), events_, {}, nullptr, {}, {}}};
  std::shared_ptr<webview::ByteChannels> channels_ = std::make_shared<webview::ByteChannels>();
  desktop::CommandRegistry registry_{runtime_.executor(), app_};
  std::string token_;
  std::string seen_;
  int opened_ = 0;
};

TEST_F(TerminalCommands, SizeFollowsOpenAndResizeAndExitStatusIsReported) {
  sftp_site("s");
  const std::string id = open("s", 0, 0);
  ASSERT_EQ(id.size(), 36u);
  // printf's octal escapes keep the marker out of the echoed command line.
  type(id, "stty size; printf '\\132\\132\\n'\n");
  EXPECT_NE(read_until("ZZ").find("4 10"), std::string::npos);

  EXPECT_EQ(call("terminal_resize", R"({"id":")" + id + R"(","cols":132,"rows":41})"),
            (webview::Reply{true, "null"}));
  type(id, "stty size; printf '\\131\\131\\n'\n");
  EXPECT_NE(read_until("YY").find("41 132"), std::string::npos);
  call("terminal_resize", R"({"id":")" + id + R"(","cols":5,"rows":2})");
  type(id, "stty size; printf '\\130\\130\\n'\n");
  EXPECT_NE(read_until("XX").find("4 10"), std::string::npos);

  type(id, "exit 3\n");
  read_until("\x01never");  // to the end of the channel
  EXPECT_FALSE(pull());
  EXPECT_EQ(wait_closed(id), R"({"id":")" + id + R"(","status":3})");
  // The id is gone: write, resize and close answer null and nothing else happens.
  type(id, "echo late\n");
  EXPECT_EQ(call("terminal_resize", R"({"id":")" + id + R"(","cols":80,"rows":24})"),
            (webview::Reply{true, "null"}));
  EXPECT_EQ(call("terminal_close", R"({"id":")" + id + R"("})"), (webview::Reply{true, "null"}));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(closed_events().size(), 1u);
}

TEST_F(TerminalCommands, OpenKeepsSizesFromTheSmallestUp) {
  sftp_site("s");
  for (auto [cols, rows, shown] : {std::tuple{80, 24, "24 80"}, std::tuple{11, 5, "5 11"}}) {
    const std::string id = open("s", cols, rows);
    type(id, "stty size; printf '\\132\\132\\n'\n");
    EXPECT_NE(read_until("ZZ").find(shown), std::string::npos) << shown;
    // Closing from this side ends the session with exactly one "terminal-closed".
    EXPECT_EQ(call("terminal_close", R"({"id":")" + id + R"("})"), (webview::Reply{true, "null"}));
    read_until("\x01never");
    EXPECT_NE(wait_closed(id), "");
    seen_.clear();
  }
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(closed_events().size(), 2u);
}

// How much this process may grow while the page is behind. The address sanitizer's allocator keeps
// freed memory in quarantine, so it grows with the churn alone; still less than the 50 MiB output,
// so output piled up here fails either way.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kBehindPageGrowthKib = 40 * 1024;
#else
constexpr long kBehindPageGrowthKib = 12 * 1024;
#endif

TEST_F(TerminalCommands, LargeOutputArrivesWholeThroughABehindPage) {
  sftp_site("s");
  TempDir dir;
  std::string data(50 * 1024 * 1024, '\0');
  std::mt19937 random(41);
  for (char& c : data)
    c = static_cast<char>(random());
  const std::string path = dir.str() + "/big.bin";
  write_text(path, data);

  const std::string id = open("s", 80, 24);
  type(id,
       "stty raw -echo -opost; printf '\\132\\132BEGIN'; cat " + path + "; printf '\\132\\132END'; exit 0\n");
  read_until("ZZBEGIN");
  // The page falls behind: the shell must wait, not pile its output up in this process.
  const long before = resident_kib();
  std::this_thread::sleep_for(1500ms);
  EXPECT_LT(resident_kib() - before, kBehindPageGrowthKib);
  std::string got = read_until("ZZEND");
  ASSERT_GE(got.size(), 5u);
  got.resize(got.size() - 5);
  EXPECT_EQ(got.size(), data.size());
  EXPECT_TRUE(got == data);
  read_until("\x01never");
  EXPECT_EQ(wait_closed(id), R"({"id":")" + id + R"(","status":0})");
}

TEST_F(TerminalCommands, RefusesWhatIsNotATerminal) {
  sftp_site("s");
  auto bad = call("terminal_open", R"({"profileId":"s","cols":80,"rows":24,"output":"short"})");
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.json.find("byte channel"), std::string::npos) << bad.json;
  auto negative = call("terminal_open", R"({"profileId":"s","cols":-1,"rows":24,"output":"x"})");
  EXPECT_FALSE(negative.ok);
  EXPECT_NE(negative.json.find("cols"), std::string::npos) << negative.json;
  auto missing = call("terminal_open", R"({"profileId":"nope","cols":80,"rows":24,)"
                                       R"("output":"0123456789abcdef0123456789abcdef"})");
  EXPECT_FALSE(missing.ok);
  for (const char* cmd : {"terminal_close", "terminal_resize", "terminal_write"})
    EXPECT_EQ(call(cmd, R"({"id":"unknown","cols":1,"rows":1,"data":"x"})"), (webview::Reply{true, "null"}));
  EXPECT_TRUE(closed_events().empty());
}

TEST_F(TerminalCommands, SitesThatCannotRunCommandsAreRefused) {
  for (SiteKind kind : {SiteKind::Ftp, SiteKind::Webdav}) {
    SitePeer peer(kind);
    Profile p = peer.profile("p", sshd().port(), *keyring_);
    ASSERT_TRUE(state_->store->save_profile(p, 1));
    auto r = call("terminal_open", R"({"profileId":"p","cols":80,"rows":24,)"
                                   R"("output":"0123456789abcdef0123456789abcdef"})");
    EXPECT_EQ(
        r, (webview::Reply{false, R"({"code":"PROTOCOL_ERROR","message":"protocol error: terminals need an )"
                                  R"(SFTP (SSH) site","retryable":false})"}))
        << site_kind_name(kind);
  }
  EXPECT_TRUE(closed_events().empty());
}

// A department site's terminal needs full access: lower levels (and a level no longer held) are
// refused before any connection or channel, full access opens it.
TEST_F(TerminalCommands, DepartmentSitesBelowFullAccessAreRefused) {
  state_->org = std::make_shared<desktop::OrgState>(nullptr);
  state_->org->change_session([](desktop::OrgSession& s) {
    s.levels = {{"org:ro", desktop::AccessLevel::Read},
                {"org:up", desktop::AccessLevel::Upload},
                {"org:all", desktop::AccessLevel::Full}};
  });
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"org:ro", "your access to this site is read-only; ask your department admin for full access"},
      {"org:up", "your access to this site is upload; ask your department admin for full access"},
      {"org:gone", "you no longer have access to this site"},
  };
  for (const auto& [site, text] : refused) {
    sftp_site(site);
    auto r =
        call("terminal_open", R"({"profileId":")" + site +
                                  R"(","cols":80,"rows":24,"output":"0123456789abcdef0123456789abcdef"})");
    EXPECT_EQ(r, (webview::Reply{false, R"({"code":"PERMISSION_DENIED","message":"permission denied: )" +
                                            text + R"(","retryable":false})"}))
        << site;
  }
  // The refused opens left no channel behind: the token is free for the next open.
  EXPECT_TRUE(channels_->open("main", "0123456789abcdef0123456789abcdef"));

  sftp_site("org:all");
  const std::string id = open("org:all", 80, 24);
  ASSERT_EQ(id.size(), 36u);
  type(id, "printf '\\127\\127\\n'\n");
  EXPECT_NE(read_until("WW").find("WW"), std::string::npos);
  EXPECT_EQ(call("terminal_close", R"({"id":")" + id + R"("})"), (webview::Reply{true, "null"}));
  EXPECT_FALSE(wait_closed(id).empty());
}

}  // namespace
}  // namespace zav::test
