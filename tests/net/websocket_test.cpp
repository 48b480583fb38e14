// The WebSocket client against python3-websockets (tests/support/ws_test_server.py), plain on
// loopback and over TLS from a test CA: messages both ways, the peer's close, a refused upgrade,
// the incoming-message cap, pings answered while a receive waits, cancellation.
#include <gtest/gtest.h>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

#include "core/async/cancel.hpp"
#include "core/async/with_cancel.hpp"
#include "core/net/backoff.hpp"
#include "core/net/websocket.hpp"
#include "tests/net/task_runner.hpp"
#include "tests/support/server_process.hpp"
#include "tests/support/test_ca.hpp"
#include "tests/support/test_env.hpp"

namespace zav {
namespace {

using namespace std::chrono_literals;

// Two runs of one script: the plain one gets just a port, the TLS one also a certificate and key.
// Members are destroyed in reverse order, so both process objects go before the folder that holds
// their output and the certificate files.
struct WsServers {
  test::TempDir dir;
  std::unique_ptr<test::TestCa> ca;
  std::uint16_t plain = test::free_port(), tls = test::free_port();
  std::unique_ptr<test::ServerProcess> plain_process, tls_process;
  WsServers() {
    ca = std::make_unique<test::TestCa>(dir.path());
    // Both names are in the certificate because the wss tests connect to localhost while the
    // untrusted-CA test uses 127.0.0.1. That refusal then comes from the unknown CA and not from a
    // name mismatch.
    const test::ServerCert cert = ca->issue("ws", {"127.0.0.1", "localhost"});
    const std::string script = std::string(ZAV_SOURCE_DIR) + "/tests/support/ws_test_server.py";
    plain_process = std::make_unique<test::ServerProcess>(
        std::vector<std::string>{"/usr/bin/python3", script, std::to_string(plain)},
        dir.path() / "plain.out");
    tls_process = std::make_unique<test::ServerProcess>(
        std::vector<std::string>{"/usr/bin/python3", script, std::to_string(tls), cert.cert.string(),
                                 cert.key.string()},
        dir.path() / "tls.out");
    // Waiting begins after both processes were launched, and the constructor returns after both
    // waits, so a test that got its port from here does not race the servers' start.
    plain_process->wait_for_port(plain);
    tls_process->wait_for_port(tls);
  }
};

// The static is built on first use and shared by the tests of this program, so the servers start
// once. A test that needs neither port does not start them.
WsServers& servers() {
  static WsServers s;
  return s;
}

// close() as a task with a value, for the runner.
Task<bool> closed(WebSocket& ws) {
  // The value is there because TaskRunner::run keeps its result in a std::optional<T>, which
  // cannot hold void.
  co_await ws.close();
  co_return true;
}

// The parameter chooses the transport: true runs a test over wss, false over plain ws.
class WebSocketTest : public ::testing::TestWithParam<bool> {
 protected:
  std::string url(const std::string& path) const {
    return GetParam() ? "wss://localhost:" + std::to_string(servers().tls) + path
                      : "ws://127.0.0.1:" + std::to_string(servers().plain) + path;
  }
  // The test CA is added for both transports; without it the wss connections would fail as they do
  // in AServerOutsideTheTrustedCasIsRefused.
  WebSocketOptions options() const {
    WebSocketOptions o;
    o.extra_ca_file = servers().ca->cert().string();
    o.connect_timeout = 10s;
    return o;
  }
  std::unique_ptr<WebSocket> open(const std::string& path, WebSocketOptions o) {
    // The socket is made on runner_'s io_context, so later sends and receives on it have to go
    // through the same runner.
    auto ws = runner_.run(WebSocket::connect(url(path), std::move(o)));
    // An ASSERT macro needs a function returning void, so a failed connect is thrown instead;
    // gtest reports the exception as a failure of the running test.
    if (!ws) throw std::runtime_error(ws.error().message());
    return std::move(*ws);
  }
  std::unique_ptr<WebSocket> open(const std::string& path) { return open(path, options()); }
  // A fixture member outlives the sockets, which are locals of the test body, so their io_context
  // is still there when they are destroyed.
  test::TaskRunner runner_;
};

TEST_P(WebSocketTest, TextAndBinaryMessagesComeBackAsTheyWent) {
  auto ws = open("/echo");
  // The length keeps the leading NUL in the string. With the filler the message is 300003 bytes
  // long.
  std::string binary("\0\x01\xff", 3);
  binary += std::string(300000, 'b');
  // The empty text message has to come back as a message with no data. An absent value would mean
  // that the stream has ended.
  for (const WsMessage& m : {WsMessage{false, "héllo"}, WsMessage{true, binary}, WsMessage{false, ""}}) {
    ASSERT_TRUE(runner_.run(ws->send(m)));
    auto back = runner_.run(ws->receive());
    ASSERT_TRUE(back) << back.error().message();
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ(**back, m);
  }
  runner_.run(closed(*ws));
  EXPECT_FALSE(runner_.run(ws->send_text("after")));
}

TEST_P(WebSocketTest, ThePeersCloseEndsTheStream) {
  auto ws = open("/close");
  // The result has two layers: an error means the receive failed, while success with an empty
  // optional means the peer closed. Callers have to test both before they read a message.
  auto got = runner_.run(ws->receive());
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_FALSE(got->has_value());
}

TEST_P(WebSocketTest, ARefusedUpgradeGivesItsStatusWithoutTheQuery) {
  auto ws = runner_.run(WebSocket::connect(url("/refuse?token=secret-9"), options()));
  // The query can carry a token, so the refusal must be recognisable by its kind while its message
  // leaves the query out.
  ASSERT_FALSE(ws);
  EXPECT_TRUE(ws.error().is(CoreError::Kind::Permission)) << ws.error().debug();
  EXPECT_EQ(ws.error().message().find("secret-9"), std::string::npos) << ws.error().message();
}

TEST_P(WebSocketTest, AMessageOverTheCapFailsAndOneAtTheCapArrives) {
  WebSocketOptions small = options();
  // The cap is inclusive: 1000 bytes arrive, 1001 fail with a protocol error naming the limit.
  // `open` takes the options by value, so `small` serves for both connections.
  small.max_message = 1000;
  auto at_cap = open("/big?n=1000", small);
  auto fits = runner_.run(at_cap->receive());
  ASSERT_TRUE(fits) << fits.error().message();
  ASSERT_TRUE(fits->has_value());
  EXPECT_EQ((*fits)->data.size(), 1000u);
  auto over = open("/big?n=1001", small);
  auto refused = runner_.run(over->receive());
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is(CoreError::Kind::Protocol));
  EXPECT_EQ(refused.error().detail, "the message exceeds 1000 bytes");
}

TEST_P(WebSocketTest, PingsAreAnsweredWhileAReceiveWaits) {
  auto ws = open("/late");
  auto got = runner_.run(ws->receive());
  ASSERT_TRUE(got) << got.error().message();
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ((*got)->data, "late");
  // A ping sent after the late message shows that the connection is still usable once the wait is
  // over.
  EXPECT_TRUE(runner_.run(ws->ping("are you there")));
}

TEST_P(WebSocketTest, TheUpgradeCarriesOurUserAgent) {
  WebSocketOptions o = options();
  o.user_agent = "ZAV-Courier/9.9";
  auto ws = open("/headers", o);
  auto got = runner_.run(ws->receive());
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ((*got)->data, "ZAV-Courier/9.9");
}

TEST_P(WebSocketTest, ACancelledReceiveEndsAtOnce) {
  auto ws = open("/late");
  CancellationToken token;
  // The timer shares the runner's io_context, so its handler can run only while a task is being
  // run, here during the receive below. The token is captured by copy, which works because a
  // cancel on the copy reaches the one passed to with_cancel.
  asio::steady_timer timer(runner_.io(), 100ms);
  timer.async_wait([token](ErrorCode) { token.cancel(); });
  const auto start = std::chrono::steady_clock::now();
  auto got = runner_.run(with_cancel(token, ws->receive()));
  ASSERT_FALSE(got);
  EXPECT_TRUE(got.error().is(CoreError::Kind::Cancelled));
  // The limit covers the 100 ms before the cancel plus the time the receive needs to end.
  // Connecting is not counted, since the clock is read after it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

// The generator turns the flag into a suffix, so a failure names its transport instead of an
// index.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, WebSocketTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "wss" : "ws"; });

TEST(WebSocketTls, AServerOutsideTheTrustedCasIsRefused) {
  test::TaskRunner runner;
  // No extra_ca_file is set here, and that is the one thing that makes this server untrusted.
  WebSocketOptions o;
  o.connect_timeout = 10s;
  auto ws = runner.run(WebSocket::connect("wss://127.0.0.1:" + std::to_string(servers().tls) + "/echo", o));
  ASSERT_FALSE(ws);
  EXPECT_TRUE(ws.error().is(CoreError::Kind::Tls)) << ws.error().debug();
}

TEST(WebSocketTls, NothingListeningIsAConnectionError) {
  test::TaskRunner runner;
  // The port is picked but no server is started on it, so the connect has nothing to reach.
  auto ws = runner.run(WebSocket::connect("ws://127.0.0.1:" + std::to_string(test::free_port()) + "/"));
  ASSERT_FALSE(ws);
  EXPECT_TRUE(ws.error().is(CoreError::Kind::Connection)) << ws.error().debug();
}

TEST(WsUrlTest, Addresses) {
  // The defaults let a refused address be written as just its text and false; the other fields are
  // not looked at then.
  struct Case {
    const char* url;
    bool ok;
    bool tls = false;
    const char* host = "";
    std::uint16_t port = 0;
    const char* target = "";
    const char* host_header = "";
  };
  // Without a port, wss means 443 and ws means 80, and the host header then has no port. "?x=1"
  // without a path becomes "/?x=1", a fragment is dropped, and an IPv6 host loses its brackets
  // except in the header. Refused are plain ws to another computer, other schemes, an empty host,
  // user info, an unclosed bracket, and ports that are 0, above 65535 or not a number.
  const Case cases[] = {
      {"wss://org.example.com/api/v1/live?token=a", true, true, "org.example.com", 443,
       "/api/v1/live?token=a", "org.example.com"},
      {"wss://org.example.com:8443", true, true, "org.example.com", 8443, "/", "org.example.com:8443"},
      {"ws://127.0.0.1:9000?x=1", true, false, "127.0.0.1", 9000, "/?x=1", "127.0.0.1:9000"},
      {"ws://[::1]:9000/a", true, false, "::1", 9000, "/a", "[::1]:9000"},
      {"ws://localhost/a#frag", true, false, "localhost", 80, "/a", "localhost"},
      {"ws://org.example.com/a", false},
      {"https://org.example.com/a", false},
      {"wss://:443/a", false},
      {"wss://h:0/a", false},
      {"wss://h:70000/a", false},
      {"wss://h:12x/a", false},
      {"wss://user@h/a", false},
      {"wss://[::1/a", false},
  };
  for (const Case& c : cases) {
    auto u = parse_ws_url(c.url);
    // Has to be an ASSERT: the checks below dereference the result, which holds a value only when
    // parsing succeeded.
    ASSERT_EQ(u.has_value(), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(u->tls, c.tls) << c.url;
    EXPECT_EQ(u->host, c.host) << c.url;
    EXPECT_EQ(u->port, c.port) << c.url;
    EXPECT_EQ(u->target, c.target) << c.url;
    EXPECT_EQ(u->host_header, c.host_header) << c.url;
  }
  EXPECT_EQ(parse_ws_url("ws://example.com/").error().detail,
            "plain ws is allowed only to this computer; use a wss address");
}

TEST(WsUrlTest, ServerAddressesBecomeWebSocketOnes) {
  // Just the scheme is swapped; host, port and path stay. An address without a scheme passes
  // through as it is, so this call does not validate its input.
  EXPECT_EQ(to_ws_url("https://org.example.com:8443/base"), "wss://org.example.com:8443/base");
  EXPECT_EQ(to_ws_url("http://127.0.0.1:9"), "ws://127.0.0.1:9");
  EXPECT_EQ(to_ws_url("org.example.com"), "org.example.com");
}

TEST(BackoffTest, DoublesToItsCapAndResets) {
  Backoff b(3s, 60s);
  std::vector<long> seen;
  for (int i = 0; i < 7; ++i) {
    // The delay is read before it grows, so the first entry is the starting value. Doubling 48
    // would give 96, which the cap turns into 60, and further growth stays there.
    seen.push_back(std::chrono::duration_cast<std::chrono::seconds>(b.current()).count());
    b.grow();
  }
  EXPECT_EQ(seen, (std::vector<long>{3, 6, 12, 24, 48, 60, 60}));
  b.reset();
  EXPECT_EQ(b.current(), 3s);
}

}  // namespace
}  // namespace zav
