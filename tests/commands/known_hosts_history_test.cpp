// Known hosts (trusting only the key a server presented, lower-cased hosts, forgetting every
// algorithm of a host and port) and the transfer history pages, through the command table on a real
// sshd and a real store.
#include <gtest/gtest.h>

#include <string>

#include "core/json/escape.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

class KnownHostCommands : public CommandFixture {
 protected:
  // Builds the request from its parts, quoting the texts so that any characters stay valid JSON,
  // and hands back the raw reply so a test can check refusals as well as success.
  webview::Reply trust(const std::string& host, std::uint16_t port, const std::string& alg,
                       const std::string& fp) {
    return call("trust_host_key", R"({"host":)" + json::quoted(host) + R"(,"port":)" + std::to_string(port) +
                                      R"(,"algorithm":)" + json::quoted(alg) + R"(,"fingerprint":)" +
                                      json::quoted(fp) + "}");
  }
};

TEST_F(KnownHostCommands, OnlyThePresentedKeyIsTrusted) {
  // The helper trusts the server's key when it saves the site, so the host has to be forgotten
  // before the key can count as unknown.
  sftp_site("h");
  const std::uint16_t port = sshd().port();
  const std::string fp = sshd().fingerprint("ssh-ed25519");
  EXPECT_EQ(call("forget_host", R"({"host":"127.0.0.1","port":)" + std::to_string(port) + "}"),
            (webview::Reply{true, "null"}));
  EXPECT_EQ(call("list_known_hosts"), (webview::Reply{true, "[]"}));
  // Nothing presented yet: the page cannot plant a key.
  EXPECT_NE(trust("127.0.0.1", port, "ssh-ed25519", fp).json.find("INVALID_INPUT"), std::string::npos);

  // This failed connect is what makes the key trustable: the same trust request is refused before
  // it and accepted after it.
  auto refused = call("connect", R"({"profileId":"h","remember":false})");
  EXPECT_NE(refused.json.find(R"("code":"AUTH_HOSTKEY_UNKNOWN")"), std::string::npos) << refused.json;
  EXPECT_NE(refused.json.find(R"("fingerprint":")" + fp + R"(")"), std::string::npos) << refused.json;
  // A wrong fingerprint and then a wrong port are refused. Neither attempt spoils the presented
  // key, which is still accepted afterwards.
  EXPECT_NE(trust("127.0.0.1", port, "ssh-ed25519", "SHA256:other").json.find("INVALID_INPUT"),
            std::string::npos);
  EXPECT_NE(trust("127.0.0.1", port + 1, "ssh-ed25519", fp).json.find("INVALID_INPUT"), std::string::npos);
  // Capturing starts after the refusals, and the comparison is with the whole list, so trusting
  // must log exactly one info message.
  LogCapture logs;
  EXPECT_EQ(trust("127.0.0.1", port, "ssh-ed25519", fp), (webview::Reply{true, "null"}));
  EXPECT_EQ(logs.messages(log::Level::Info),
            std::vector<std::string>{"host key: trusted ssh-ed25519 " + fp +
                                     " for 127.0.0.1:" + std::to_string(port)});
  // The same site now connects, which shows that the key was stored and not merely accepted.
  EXPECT_FALSE(open_session("h").empty());
}

// A changed key may be trusted only as the key the server presented: its own algorithm, no other.
TEST_F(KnownHostCommands, AChangedKeyIsTrustedOnlyUnderItsOwnAlgorithm) {
  sftp_site("c");
  const std::uint16_t port = sshd().port();
  const std::string fp = sshd().fingerprint("ssh-ed25519");
  // Replaces the real fingerprint, saved by sftp_site for the same host, port and algorithm, so
  // the server's key now looks changed instead of unknown.
  ASSERT_TRUE(state_->store->trust_host_key({"127.0.0.1", port, "ssh-ed25519", "SHA256:earlier", 1}));
  auto refused = call("connect", R"({"profileId":"c","remember":false})");
  EXPECT_NE(refused.json.find(R"("code":"AUTH_HOSTKEY_MISMATCH")"), std::string::npos) << refused.json;
  // The fingerprint is the right one each time; the algorithm alone, even an empty one, is reason
  // enough to refuse.
  for (const char* other : {"ssh-rsa", "ecdsa-sha2-nistp256", ""})
    EXPECT_NE(trust("127.0.0.1", port, other, fp).json.find("INVALID_INPUT"), std::string::npos) << other;
  EXPECT_EQ(trust("127.0.0.1", port, "ssh-ed25519", fp), (webview::Reply{true, "null"}));
  EXPECT_FALSE(open_session("c").empty());
}

TEST_F(KnownHostCommands, HostsAreLowerCasedListedInOrderAndForgottenPerPort) {
  // Port 2222 of nas-box holds two algorithms and port 22 one, and the rows are not added in the
  // order they are listed.
  for (auto key : {KnownHost{"b", 22, "ssh-ed25519", "SHA256:b", 5},
                   KnownHost{"nas-box", 2222, "ssh-rsa", "SHA256:r", 3},
                   KnownHost{"nas-box", 2222, "ssh-ed25519", "SHA256:e", 4},
                   KnownHost{"nas-box", 22, "ssh-rsa", "SHA256:x", 6}})
    ASSERT_TRUE(state_->store->trust_host_key(key));
  auto listed = call("list_known_hosts").json;
  auto a22 = listed.find(R"({"host":"nas-box","port":22,)"),
       a2222 = listed.find(R"({"host":"nas-box","port":2222,)");
  auto b = listed.find(
      R"({"host":"b","port":22,"algorithm":"ssh-ed25519","fingerprint":"SHA256:b","added_at":5})");
  // Rows are listed by host and then by port. A text that is not found has the largest possible
  // position, so the last check together with the strict order proves that all three were found.
  EXPECT_TRUE(b < a22 && a22 < a2222 && a2222 != std::string::npos) << listed;
  // One request in mixed case removes both algorithms stored for port 2222, while the row for port
  // 22 stays.
  EXPECT_EQ(call("forget_host", R"({"host":"NAS-Box","port":2222})"), (webview::Reply{true, "null"}));
  listed = call("list_known_hosts").json;
  EXPECT_EQ(listed.find("2222"), std::string::npos) << listed;
  EXPECT_NE(listed.find(R"("host":"nas-box","port":22,)"), std::string::npos);
  EXPECT_NE(call("forget_host", R"({"host":"x","port":70000})").json.find("invalid args `port`"),
            std::string::npos);
}

TEST_F(KnownHostCommands, HistoryPagesNewestFirstWithALiteralSearch) {
  for (int i = 1; i <= 4; ++i) {
    HistoryEntry e;
    // The finish times become 101, 102, 103 and 100, so the last row inserted is the oldest.
    // Sorting by time gives the ids 3, 2, 1, 4, while sorting by id would give 4, 3, 2, 1.
    e.finished_at = 100 + (i == 4 ? 0 : i);
    e.site = "Site";
    e.source = i == 2 ? "/data/100%_done.txt" : "/data/file" + std::to_string(i);
    e.destination = "/local/x";
    e.result = "completed";
    ASSERT_TRUE(state_->store->insert_history(e));
  }
  // The parameters are pieces of JSON, not values, so a test can pass null, a quoted text or a
  // number out of range.
  auto page = [&](const std::string& search, const std::string& limit, const std::string& offset) {
    return call("history_list",
                R"({"search":)" + search + R"(,"limit":)" + limit + R"(,"offset":)" + offset + "}");
  };
  auto all = page("null", "5000", "0");
  ASSERT_TRUE(all.ok) << all.json;
  EXPECT_EQ(
      all.json.find(R"([{"id":3,"finished_at":103,"direction":"download","site":"Site","dest_site":null,)"),
      0u)
      << all.json;
  EXPECT_LT(all.json.find(R"("id":2,)"), all.json.find(R"("id":1,)"));
  EXPECT_LT(all.json.find(R"("id":1,)"), all.json.find(R"("id":4,)"));
  // A search of blanks alone gives the same page as no search.
  EXPECT_EQ(page(R"("   ")", "10", "0").json, all.json);
  // The text 0%_ occurs as written in 100%_done, so that row alone is expected.
  auto pct = page(R"("0%_")", "10", "0").json;
  EXPECT_NE(pct.find("100%_done"), std::string::npos);
  EXPECT_EQ(pct.find("file"), std::string::npos) << pct;
  EXPECT_EQ(page("null", "0", "0"), (webview::Reply{true, "[]"}));
  // This offset is the largest unsigned 64-bit number. It is accepted and simply lies past the
  // last row, whereas a negative limit is refused when the arguments are read.
  EXPECT_EQ(page("null", "10", "18446744073709551615"), (webview::Reply{true, "[]"}));
  EXPECT_NE(page("null", "-1", "0").json.find("invalid args `limit`"), std::string::npos);
  EXPECT_EQ(call("history_clear"), (webview::Reply{true, "null"}));
  EXPECT_EQ(page("null", "10", "0"), (webview::Reply{true, "[]"}));
}

}  // namespace
}  // namespace zav::test
