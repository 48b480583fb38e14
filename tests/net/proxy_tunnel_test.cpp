// The proxy tunnel against real proxies (microsocks, dante, tinyproxy) and, for replies no real
// proxy gives, a scripted peer.
#include <gtest/gtest.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "core/net/proxy.hpp"
#include "tests/net/task_runner.hpp"
#include "tests/support/proxy_servers.hpp"
#include "tests/support/scripted_peer.hpp"

namespace zav {
namespace {

using asio::ip::tcp;
using namespace std::chrono_literals;
using namespace std::string_literals;
using test::ScriptedPeer;

// Makes a socket operation return its error code and byte count instead of throwing, so a read cut
// short still hands over the bytes that did arrive.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// A missing user name or password stays distinct from an empty one, because some tests need a user
// name with no password at all.
ResolvedProxy proxy_at(ProxyKind kind, std::uint16_t port, std::optional<std::string> user = {},
                       std::optional<std::string> password = {}) {
  return ResolvedProxy{kind, "127.0.0.1", port, std::move(user), std::move(password)};
}

ResolvedProxy with_login(ProxyKind kind, std::uint16_t port) {
  return proxy_at(kind, port, std::string(test::kProxyUser), std::string(test::kProxyPassword));
}

// Reads `n` bytes from the socket (what the tunnelled server sent first).
Task<std::string> read_n(tcp::socket& socket, std::size_t n) {
  std::string out(n, '\0');
  auto arrived = co_await asio::async_read(socket, asio::buffer(out), kTuple);
  auto& [ec, got] = arrived;
  // If the peer closes early, the string shrinks to what arrived; the caller's comparison then
  // fails and shows those bytes instead of padding zeros.
  out.resize(got);
  co_return out;
}

// Through the tunnel: the echo server's banner arrives whole, then a line comes back.
Task<std::string> talk_to_echo(tcp::socket& socket) {
  // The server speaks first, so these bytes may already be waiting when the handshake ends. A
  // handshake that reads too far would swallow the start of the banner and this would show it.
  std::string banner = co_await read_n(socket, test::kEchoBanner.size());
  co_await asio::async_write(socket, asio::buffer("ping\n"s), kTuple);
  // Five bytes are the length of "ping\n", the line just sent.
  co_return banner + co_await read_n(socket, 5);
}

// Dials and later reads or writes go through the same runner, since a socket obtained in one run
// is used again in the next. The runner is a fixture member, so it outlives the sockets that are
// local to a test body.
class ProxyTunnel : public testing::Test {
 protected:
  const test::ProxyServers& servers = test::proxy_servers();
  test::TaskRunner runner;

  Result<tcp::socket> dial(const ResolvedProxy& proxy, std::uint16_t target_port,
                           std::string target_host = "127.0.0.1") {
    return runner.run(connect_via_proxy(proxy, std::move(target_host), target_port));
  }
  // ASSERT_TRUE returns from this helper alone: it keeps a failed result from being dereferenced,
  // but the calling test goes on with its next check.
  void expect_tunnel(const ResolvedProxy& proxy) {
    auto socket = dial(proxy, servers.echo_port);
    ASSERT_TRUE(socket) << socket.error().detail;
    EXPECT_EQ(runner.run(talk_to_echo(*socket)), std::string(test::kEchoBanner) + "ping\n");
  }
  // The result must be known to hold an error before error() is read, hence the ASSERT first. The
  // detail is compared in full, not as a fragment.
  void expect_failure(const Result<tcp::socket>& got, CoreError::Kind kind, const std::string& detail) {
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, kind);
    EXPECT_EQ(got.error().detail, detail);
  }
};

TEST_F(ProxyTunnel, Socks5TunnelsToTheTarget) {
  expect_tunnel(proxy_at(ProxyKind::Socks5, servers.socks_open));
  // dante needs no login although one is offered: it picks "no authentication".
  expect_tunnel(with_login(ProxyKind::Socks5, servers.dante));
  expect_tunnel(with_login(ProxyKind::Socks5, servers.socks_login));
  expect_tunnel(with_login(ProxyKind::Socks5, servers.dante_login));
  // A host name target is resolved by the proxy.
  auto by_name = dial(proxy_at(ProxyKind::Socks5, servers.socks_open), servers.echo_port, "localhost");
  ASSERT_TRUE(by_name) << by_name.error().detail;
  // The name went to the proxy as text, so the banner shows that the proxy found the echo server
  // under it.
  EXPECT_EQ(runner.run(read_n(*by_name, test::kEchoBanner.size())), test::kEchoBanner);
}

TEST_F(ProxyTunnel, Socks5LoginFailures) {
  // Two different servers must lead to the same error texts, so the wording cannot depend on how
  // one of them behaves.
  for (std::uint16_t port : {servers.socks_login, servers.dante_login}) {
    SCOPED_TRACE(port == servers.dante_login ? "dante" : "microsocks");
    // Without a user name the greeting offers just "no authentication", and the proxy turns that
    // down before any login is sent. The wrong password below fails one step later, at the login
    // reply, and so has another text.
    expect_failure(dial(proxy_at(ProxyKind::Socks5, port), servers.echo_port), CoreError::Kind::Auth,
                   "the proxy needs a login it was not given");
    expect_failure(
        dial(proxy_at(ProxyKind::Socks5, port, std::string(test::kProxyUser), "wrong"), servers.echo_port),
        CoreError::Kind::Auth, "the proxy rejected the user name or password");
    // A user name without a stored password logs in with an empty one.
    expect_failure(dial(proxy_at(ProxyKind::Socks5, port, std::string(test::kProxyUser)), servers.echo_port),
                   CoreError::Kind::Auth, "the proxy rejected the user name or password");
  }
}

TEST_F(ProxyTunnel, Socks5ReplyCodesFromRealProxies) {
  // The detail ends with the target's address, not the proxy's, because here the proxy was reached
  // and the target was not.
  const std::string target = "127.0.0.1:" + std::to_string(servers.closed_port);
  expect_failure(dial(proxy_at(ProxyKind::Socks5, servers.socks_open), servers.closed_port),
                 CoreError::Kind::Connection, "proxy: connection refused (" + target + ")");
  expect_failure(dial(proxy_at(ProxyKind::Socks5, servers.dante), servers.closed_port),
                 CoreError::Kind::Connection, "proxy: connection refused (" + target + ")");
  // A port barred by dante's rules must read differently from a closed one: the two come back as
  // different reply codes.
  expect_failure(dial(proxy_at(ProxyKind::Socks5, servers.dante), servers.dante_blocked_port),
                 CoreError::Kind::Connection,
                 "proxy: connection not allowed by the proxy's rules (127.0.0.1:" +
                     std::to_string(servers.dante_blocked_port) + ")");
}

TEST_F(ProxyTunnel, HttpConnectThroughTinyproxy) {
  expect_tunnel(with_login(ProxyKind::Http, servers.http_login));
  expect_failure(dial(proxy_at(ProxyKind::Http, servers.http_login), servers.echo_port),
                 CoreError::Kind::Auth, "the proxy needs a valid user name and password");
  // tinyproxy answers a wrong password with 401, not 407: only 407 is a login refusal.
  expect_failure(dial(proxy_at(ProxyKind::Http, servers.http_login, std::string(test::kProxyUser), "wrong"),
                      servers.echo_port),
                 CoreError::Kind::Connection, "proxy: refused the connection: HTTP/1.0 401 Unauthorized");
  // tinyproxy allows CONNECT only to the echo port: another port is refused with its status line.
  auto refused = dial(with_login(ProxyKind::Http, servers.http_login), servers.closed_port);
  // The reason words after the status belong to tinyproxy, so just the fixed start of the text and
  // the code are compared.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreError::Kind::Connection);
  EXPECT_TRUE(refused.error().detail.starts_with("proxy: refused the connection: HTTP/1."))
      << refused.error().detail;
  // The spaces around 403 make it match as a whole word of the status line, not as part of a
  // longer number.
  EXPECT_NE(refused.error().detail.find(" 403 "), std::string::npos) << refused.error().detail;
}

// The failure comes before either dialogue starts, so both kinds give the same text, and it names
// the proxy's address because the target was never asked for.
TEST_F(ProxyTunnel, UnreachableProxy) {
  for (ProxyKind kind : {ProxyKind::Socks5, ProxyKind::Http}) {
    auto got = dial(proxy_at(kind, servers.closed_port), servers.echo_port);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, CoreError::Kind::Connection);
    EXPECT_EQ(got.error().detail, "proxy: cannot reach 127.0.0.1:" + std::to_string(servers.closed_port) +
                                      ": Connection refused");
  }
}

TEST_F(ProxyTunnel, TargetsTheRequestCannotCarryFailBeforeTheProxyIsContacted) {
  // The proxy address is closed: reaching it would fail differently.
  expect_failure(dial(proxy_at(ProxyKind::Socks5, servers.closed_port), 22, std::string(256, 'h')),
                 CoreError::Kind::Connection, "proxy: host name too long");
  // A line break in the host would end the CONNECT line and start a header of the host's choosing.
  // The s suffix matters for "a\0b": a plain literal would stop at the zero and pass the harmless
  // name "a".
  for (std::string host : {"a\r\nb"s, "a\0b"s, "a\x1b[2Jb"s, "a\tb"s})
    expect_failure(dial(proxy_at(ProxyKind::Http, servers.closed_port), 22, host),
                   CoreError::Kind::Connection, "proxy: invalid host name");
  // Basic login splits at the first colon: such a user name would log in as someone else.
  expect_failure(dial(proxy_at(ProxyKind::Http, servers.closed_port, "bob:x", "pw"), 22),
                 CoreError::Kind::Auth, "the proxy user name must not contain \":\"");
}

TEST_F(ProxyTunnel, DirectConnection) {
  auto socket = runner.run(connect_tcp("127.0.0.1", servers.echo_port));
  ASSERT_TRUE(socket);
  EXPECT_EQ(runner.run(talk_to_echo(*socket)), std::string(test::kEchoBanner) + "ping\n");
  auto refused = runner.run(connect_tcp("127.0.0.1", servers.closed_port));
  // Same wording as for an unreachable proxy, but without the "proxy: " prefix, so a user can tell
  // which connection failed.
  expect_failure(refused, CoreError::Kind::Connection,
                 "cannot reach 127.0.0.1:" + std::to_string(servers.closed_port) + ": Connection refused");
}

// --- replies real proxies will not give -------------------------------------------------------

class ScriptedProxy : public ProxyTunnel {
 protected:
  // The target is fixed to files.test:22 because the request constants below spell out exactly
  // that name and port. A user name given here comes without a password.
  Result<tcp::socket> dial_scripted(ScriptedPeer& peer, ProxyKind kind,
                                    std::optional<std::string> user = {}) {
    return runner.run(connect_via_proxy(proxy_at(kind, peer.port(), std::move(user)), "files.test", 22));
  }
};

// Version 5, one method offered, method 0 for no authentication. The s suffix keeps the zero byte
// that a plain literal would end at.
const std::string kGreetingNoLogin = "\x05\x01\x00"s;
// Version 5, command 1 (connect), a reserved zero, address type 3 (a name), length 0x0a = 10, the
// name, then port 0x0016 = 22. The literal is split before "files" because f is a hex digit and
// \x0af would be read as a single escape.
const std::string kRequest =
    "\x05\x01\x00\x03\x0a"
    "files.test"
    "\x00\x16"s;
const std::string kHttpRequest = "CONNECT files.test:22 HTTP/1.1\r\nHost: files.test:22\r\n\r\n";

TEST_F(ScriptedProxy, Socks5BoundAddressIsSkippedExactly) {
  // After the four-byte head come an address and a two-byte port: 4 + 2 bytes for type 1, 16 + 2
  // for type 4, and for type 3 a length byte, that many bytes and 2 more. The last case is a name
  // of length zero, which still has its length byte and port.
  const std::string heads[] = {
      "\x05\x00\x00\x01"
      "\x7f\x00\x00\x01\x00\x16"s,
      "\x05\x00\x00\x04"s + std::string(16, '\x01') + "\x00\x16"s,
      "\x05\x00\x00\x03\x05"
      "bound\x00\x16"s,
      "\x05\x00\x00\x03\x00"
      "\x00\x16"s,
  };
  for (const std::string& head : heads) {
    // The server's first bytes follow the reply in the same send, so they can arrive together.
    // Skipping one byte too few leaves part of the port in front of "SSH", one too many eats its
    // S.
    ScriptedPeer peer({ScriptedPeer::read(3), ScriptedPeer::send("\x05\x00"s),
                       ScriptedPeer::read(kRequest.size()),
                       ScriptedPeer::send(head + "SSH-2.0-first bytes\r\n")});
    auto socket = dial_scripted(peer, ProxyKind::Socks5);
    ASSERT_TRUE(socket) << socket.error().detail;
    EXPECT_EQ(runner.run(read_n(*socket, 21)), "SSH-2.0-first bytes\r\n");
    EXPECT_EQ(peer.received(), kGreetingNoLogin + kRequest);
  }
}

TEST_F(ScriptedProxy, Socks5LoginIsSentAfterMethod02) {
  // The login message is version 1, length 3, "bob" and a zero password length: 1 + 1 + 3 + 1 = 6
  // bytes. The peer answers it with 01 00 before it reads the connect request, so the client must
  // wait for each reply in turn.
  ScriptedPeer peer({ScriptedPeer::read(4), ScriptedPeer::send("\x05\x02"s),
                     ScriptedPeer::read(1 + 1 + 3 + 1), ScriptedPeer::send("\x01\x00"s),
                     ScriptedPeer::read(kRequest.size()),
                     ScriptedPeer::send("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00"s)});
  auto socket = dial_scripted(peer, ProxyKind::Socks5, "bob");
  ASSERT_TRUE(socket) << socket.error().detail;
  // A user name makes the greeting offer two methods, 0 and 2, and a missing password goes out as
  // an empty one.
  EXPECT_EQ(peer.received(),
            "\x05\x02\x00\x02"
            "\x01\x03"
            "bob"
            "\x00"s +
                kRequest);
}

TEST_F(ScriptedProxy, Socks5OddReplies) {
  struct Case {
    std::vector<ScriptedPeer::Step> script;
    CoreError::Kind kind;
    std::string detail;
  };
  // The client reads the method reply as two bytes, so "HTTP/1.1 400" is judged by its H and T
  // alone. The later cases send no more than the four-byte reply head: the verdict must come from
  // it, without waiting for an address that never arrives.
  const Case cases[] = {
      // A login method the greeting did not offer.
      {{ScriptedPeer::read(3), ScriptedPeer::send("\x05\x02"s)},
       CoreError::Kind::Connection,
       "proxy: not a SOCKS5 proxy"},
      {{ScriptedPeer::read(3), ScriptedPeer::send("\x05\x80"s)},
       CoreError::Kind::Connection,
       "proxy: not a SOCKS5 proxy"},
      {{ScriptedPeer::read(3), ScriptedPeer::send("HTTP/1.1 400 Bad\r\n\r\n")},
       CoreError::Kind::Connection,
       "proxy: not a SOCKS5 proxy"},
      {{ScriptedPeer::read(3), ScriptedPeer::send("\x05\x00"s), ScriptedPeer::read(kRequest.size()),
        ScriptedPeer::send("\x05\x07\x00\x01"s)},
       CoreError::Kind::Connection,
       "proxy: request failed (files.test:22)"},
      {{ScriptedPeer::read(3), ScriptedPeer::send("\x05\x00"s), ScriptedPeer::read(kRequest.size()),
        ScriptedPeer::send("\x05\x00\x00\x09"s)},
       CoreError::Kind::Connection,
       "proxy: unexpected reply"},
      {{ScriptedPeer::read(3), ScriptedPeer::send("\x05\x00"s), ScriptedPeer::read(kRequest.size()),
        ScriptedPeer::send("\x04\x00\x00\x01"s)},
       CoreError::Kind::Connection,
       "proxy: not a SOCKS5 proxy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.detail);
    ScriptedPeer peer(c.script);
    expect_failure(dial_scripted(peer, ProxyKind::Socks5), c.kind, c.detail);
  }
}

// The method reply is two bytes long and the peer sends one. An early end is an Io error here,
// whereas the HTTP dialogue reports it as a Connection error with its own text.
TEST_F(ScriptedProxy, Socks5ConnectionCutShortIsAnIoError) {
  ScriptedPeer peer({ScriptedPeer::read(3), ScriptedPeer::send("\x05"s)});
  auto got = dial_scripted(peer, ProxyKind::Socks5);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, CoreError::Kind::Io);
}

TEST_F(ScriptedProxy, HttpReplyHeadLeavesTheTunnelledBytes) {
  // An HTTP head has no length in front, so the client has to stop exactly at the blank line.
  // Sending the head and the server's first line in one step would expose a read that runs past
  // it.
  ScriptedPeer peer({ScriptedPeer::read(kHttpRequest.size()),
                     ScriptedPeer::send("HTTP/1.0 200 OK\r\nX-Any: 1\r\n\r\nSSH-2.0-x\r\n")});
  auto socket = dial_scripted(peer, ProxyKind::Http);
  ASSERT_TRUE(socket) << socket.error().detail;
  EXPECT_EQ(runner.run(read_n(*socket, 11)), "SSH-2.0-x\r\n");
  EXPECT_EQ(peer.received(), kHttpRequest);
}

// A peer that is no HTTP proxy but happens to have "200" as the second word is not a tunnel, and
// what it sent reaches the error text with its control bytes escaped.
TEST_F(ScriptedProxy, HttpOnlyAStatusLineOpensTheTunnel) {
  const std::pair<std::string, std::string> replies[] = {
      {"SSH-2.0-OpenSSH 200\r\n\r\n", "proxy: refused the connection: SSH-2.0-OpenSSH 200"},
      {"garbage 200 x\r\n\r\n", "proxy: refused the connection: garbage 200 x"},
      {"HTTP/1.1 502 \x1b[2Jno\x07\r\n\r\n",
       "proxy: refused the connection: HTTP/1.1 502 \\u{1b}[2Jno\\u{7}"},
  };
  for (const auto& [reply, detail] : replies) {
    SCOPED_TRACE(reply);
    ScriptedPeer peer({ScriptedPeer::read(kHttpRequest.size()), ScriptedPeer::send(reply)});
    expect_failure(dial_scripted(peer, ProxyKind::Http), CoreError::Kind::Connection, detail);
  }
}

TEST_F(ScriptedProxy, HttpReplyHeadLimit) {
  // The start is 24 bytes and the closing blank line takes 4, so 16385 - 24 - 4 = 16357 bytes of
  // padding fill the head to the limit.
  const std::string start = "HTTP/1.1 200 OK\r\nX-Pad: ";
  // Ends with its 16385th byte: accepted.
  const std::string fits = start + std::string(16385 - start.size() - 4, 'p') + "\r\n\r\n";
  ASSERT_EQ(fits.size(), 16385u);
  {
    ScriptedPeer peer({ScriptedPeer::read(kHttpRequest.size()), ScriptedPeer::send(fits)});
    EXPECT_TRUE(dial_scripted(peer, ProxyKind::Http));
  }
  {
    // Dropping the last four bytes, adding one more p and closing again gives 16386 bytes, a
    // single byte over.
    ScriptedPeer peer(
        {ScriptedPeer::read(kHttpRequest.size()), ScriptedPeer::send(fits.substr(0, 16381) + "p\r\n\r\n")});
    expect_failure(dial_scripted(peer, ProxyKind::Http), CoreError::Kind::Connection,
                   "proxy: reply too long");
  }
}

TEST_F(ScriptedProxy, HttpReplyCutShort) {
  // The status line already says 200, but without the blank line the head is unfinished and must
  // not count as an open tunnel.
  ScriptedPeer peer({ScriptedPeer::read(kHttpRequest.size()), ScriptedPeer::send("HTTP/1.1 200 OK\r\n")});
  expect_failure(dial_scripted(peer, ProxyKind::Http), CoreError::Kind::Connection,
                 "proxy: closed the connection");
}

TEST_F(ScriptedProxy, TimeOutCoversTheWholeHandshake) {
  for (ProxyKind kind : {ProxyKind::Socks5, ProxyKind::Http}) {
    // The proxy accepts the connection and then never answers.
    ScriptedPeer peer({ScriptedPeer::read(3), ScriptedPeer::hold()});
    auto got = runner.run(open_tcp_stream(proxy_at(kind, peer.port()), "files.test", 22, 200ms));
    // The text names the target, not the proxy, since the time limit covers reaching the target by
    // whatever route.
    expect_failure(got, CoreError::Kind::Connection, "timed out connecting to files.test:22");
    EXPECT_TRUE(peer.client_closed());  // the half-made tunnel was closed
  }
}

TEST_F(ProxyTunnel, OpenTcpStreamDirectOrThroughAProxy) {
  // With no proxy the stream goes straight to the target; the banner must arrive the same way on
  // both routes.
  auto direct = runner.run(open_tcp_stream(std::nullopt, "127.0.0.1", servers.echo_port, 5s));
  ASSERT_TRUE(direct);
  EXPECT_EQ(runner.run(read_n(*direct, test::kEchoBanner.size())), test::kEchoBanner);
  auto proxied = runner.run(
      open_tcp_stream(with_login(ProxyKind::Http, servers.http_login), "127.0.0.1", servers.echo_port, 5s));
  ASSERT_TRUE(proxied) << proxied.error().detail;
  EXPECT_EQ(runner.run(read_n(*proxied, test::kEchoBanner.size())), test::kEchoBanner);
}

}  // namespace
}  // namespace zav
