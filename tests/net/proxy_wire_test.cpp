// The proxy dialogues' bytes and verdicts, without a network.
#include "core/net/proxy_wire.hpp"

#include <gtest/gtest.h>

#include "core/net/proxy.hpp"

namespace zav {
namespace {

using namespace proxy_wire;
using namespace std::string_literals;

// The proxy's own name and port appear in none of the expected requests below, which carry the
// target alone.
ResolvedProxy http_proxy(std::optional<std::string> user, std::optional<std::string> password) {
  return ResolvedProxy{ProxyKind::Http, "proxy.test", 3128, std::move(user), std::move(password)};
}

TEST(Socks5Wire, GreetingOffersLoginOnlyWithAUserName) {
  // The bytes are the version, the number of methods and the methods: 0 for none, 2 for a user
  // name and password. "No authentication" is offered in both cases, so a proxy that needs no
  // login can choose it.
  EXPECT_EQ(socks5_greeting(true), "\x05\x02\x00\x02"s);
  EXPECT_EQ(socks5_greeting(false), "\x05\x01\x00"s);
  // The user name decides: without a password it still offers a login, while an empty user name,
  // or a password alone, does not.
  EXPECT_TRUE((ResolvedProxy{ProxyKind::Socks5, "h", 1, "u", {}}).offers_login());
  EXPECT_FALSE((ResolvedProxy{ProxyKind::Socks5, "h", 1, "", {}}).offers_login());
  EXPECT_FALSE((ResolvedProxy{ProxyKind::Socks5, "h", 1, {}, "p"}).offers_login());
}

TEST(Socks5Wire, MethodChoice) {
  struct Case {
    std::uint8_t version, method;
    bool offered;
    std::optional<bool> login;  // none: refused
    CoreError::Kind kind;
    std::string detail;
  };
  // Where login is set, kind and detail are unused and stay empty. Method 0xFF is the proxy's way
  // of accepting none of the offers, so it counts as an Auth error; other choices that were not
  // offered mean the peer does not follow the protocol.
  const Case cases[] = {
      {5, 0x00, false, false, {}, ""},
      {5, 0x00, true, false, {}, ""},  // offered a login, the proxy needs none
      {5, 0x02, true, true, {}, ""},
      {5, 0x02, false, {}, CoreError::Kind::Connection, "proxy: not a SOCKS5 proxy"},  // not offered
      {5, 0xFF, true, {}, CoreError::Kind::Auth, "the proxy needs a login it was not given"},
      {5, 0x01, true, {}, CoreError::Kind::Connection, "proxy: not a SOCKS5 proxy"},
      {4, 0x00, false, {}, CoreError::Kind::Connection, "proxy: not a SOCKS5 proxy"},
      {'H', 'T', false, {}, CoreError::Kind::Connection, "proxy: not a SOCKS5 proxy"},
  };
  for (const Case& c : cases) {
    // The casts print the bytes as numbers; a uint8_t would be written as a character.
    SCOPED_TRACE(testing::Message() << int(c.version) << " " << int(c.method) << " offered " << c.offered);
    auto got = socks5_method_choice({c.version, c.method}, c.offered);
    if (c.login) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.login);
    } else {
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error().kind, c.kind);
      EXPECT_EQ(got.error().detail, c.detail);
    }
  }
}

TEST(Socks5Wire, LoginBytesAndLimits) {
  // Layout: version 1, name length, name, password length, password. An empty password keeps its
  // length byte, so the message ends in a zero.
  EXPECT_EQ(*socks5_login("bob", ""),
            "\x01\x03"
            "bob"
            "\x00"s);
  EXPECT_EQ(*socks5_login("bob", "pw"),
            "\x01\x03"
            "bob"
            "\x02"
            "pw"s);
  // Both lengths are single bytes, so 255 each is the largest login: 1 + 1 + 255 + 1 + 255 = 513
  // bytes.
  const std::string max(255, 'x');
  EXPECT_EQ(socks5_login(max, max)->size(), 1 + 1 + 255 + 1 + 255u);
  // Each field is made too long on its own, so both limits are tested. Cut to one byte, 256 would
  // become 0 and the message would no longer parse.
  for (auto [user, pass] :
       {std::pair{std::string(256, 'u'), std::string()}, {std::string("u"), std::string(256, 'p')}}) {
    auto got = socks5_login(user, pass);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().detail, "proxy: user name or password too long");
  }
}

// The login step has its own version number, 1 instead of 5. A reply of {5, 0} is therefore
// refused although its status byte says success.
TEST(Socks5Wire, LoginReply) {
  EXPECT_TRUE(socks5_login_reply({1, 0}));
  auto refused = socks5_login_reply({1, 1});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, CoreError::Kind::Auth);
  EXPECT_EQ(refused.error().detail, "the proxy rejected the user name or password");
  auto odd = socks5_login_reply({5, 0});
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error().detail, "proxy: not a SOCKS5 proxy");
}

TEST(Socks5Wire, ConnectRequestAlwaysNamesTheHost) {
  EXPECT_EQ(*socks5_connect_request("10.0.0.5", 22),
            "\x05\x01\x00\x03\x08"
            "10.0.0.5"
            "\x00\x16"s);
  EXPECT_EQ(*socks5_connect_request("::1", 0xABCD), "\x05\x01\x00\x03\x03::1\xAB\xCD"s);
  // The name's length is one byte: 255 is the last value that fits.
  EXPECT_TRUE(socks5_connect_request(std::string(255, 'h'), 1));
  auto too_long = socks5_connect_request(std::string(256, 'h'), 1);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().kind, CoreError::Kind::Connection);
  EXPECT_EQ(too_long.error().detail, "proxy: host name too long");
}

TEST(Socks5Wire, ReplyHead) {
  // The fixed count is what is left to read after the four-byte head, port included: 4 + 2 = 6 for
  // type 1 and 16 + 2 = 18 for type 4. Type 3 has no fixed size, as its next byte gives the name's
  // length.
  EXPECT_EQ(socks5_reply_head({5, 0, 0, 1}, "h", 1)->fixed, 6u);
  EXPECT_EQ(socks5_reply_head({5, 0, 0, 4}, "h", 1)->fixed, 18u);
  EXPECT_TRUE(socks5_reply_head({5, 0, 0, 3}, "h", 1)->length_prefixed);
  struct Case {
    std::array<std::uint8_t, 4> head;
    std::string detail;
  };
  // Codes 2 to 6 have their own texts, while 1, 7, 8 and 0xFF share the general one. A success
  // code with address type 0 or 2 fails as well, because the number of bytes to skip would be
  // unknown.
  const Case cases[] = {
      {{5, 1, 0, 1}, "proxy: request failed (example.org:22)"},
      {{5, 2, 0, 1}, "proxy: connection not allowed by the proxy's rules (example.org:22)"},
      {{5, 3, 0, 1}, "proxy: network unreachable (example.org:22)"},
      {{5, 4, 0, 1}, "proxy: host unreachable (example.org:22)"},
      {{5, 5, 0, 1}, "proxy: connection refused (example.org:22)"},
      {{5, 6, 0, 1}, "proxy: timed out (example.org:22)"},
      {{5, 7, 0, 1}, "proxy: request failed (example.org:22)"},
      {{5, 8, 0, 1}, "proxy: request failed (example.org:22)"},
      {{5, 0xFF, 0, 1}, "proxy: request failed (example.org:22)"},
      {{5, 0, 0, 2}, "proxy: unexpected reply"},
      {{5, 0, 0, 0}, "proxy: unexpected reply"},
      {{0, 0, 0, 1}, "proxy: not a SOCKS5 proxy"},
  };
  for (const Case& c : cases) {
    auto got = socks5_reply_head(c.head, "example.org", 22);
    ASSERT_FALSE(got) << c.detail;
    EXPECT_EQ(got.error().kind, CoreError::Kind::Connection);
    EXPECT_EQ(got.error().detail, c.detail);
  }
}

TEST(HttpConnectWire, RequestHead) {
  EXPECT_EQ(http_connect_request(http_proxy({}, {}), "files.test", 21),
            "CONNECT files.test:21 HTTP/1.1\r\nHost: files.test:21\r\n\r\n");
  // An empty user name means no login, so the password is dropped and no Proxy-Authorization
  // header is written.
  EXPECT_EQ(http_connect_request(http_proxy("", "ignored"), "files.test", 21),
            "CONNECT files.test:21 HTTP/1.1\r\nHost: files.test:21\r\n\r\n");
  // "bob:" and "bob:pw" in Base64, padding kept.
  EXPECT_EQ(
      http_connect_request(http_proxy("bob", {}), "files.test", 21),
      "CONNECT files.test:21 HTTP/1.1\r\nHost: files.test:21\r\nProxy-Authorization: Basic Ym9iOg==\r\n\r\n");
  EXPECT_EQ(
      http_connect_request(http_proxy("bob", "pw"), "files.test", 21),
      "CONNECT files.test:21 HTTP/1.1\r\nHost: files.test:21\r\nProxy-Authorization: Basic Ym9iOnB3\r\n\r\n");
  // An IPv6 address goes in brackets; otherwise its own colons could not be told from the one
  // before the port.
  EXPECT_EQ(http_connect_request(http_proxy({}, {}), "2001:db8::1", 22),
            "CONNECT [2001:db8::1]:22 HTTP/1.1\r\nHost: [2001:db8::1]:22\r\n\r\n");
}

TEST(HttpConnectWire, HostCheck) {
  EXPECT_TRUE(http_check_host("files.test"));
  // A space would split the CONNECT line into one word too many, and a line break would let the
  // host add headers. The control bytes 0x00, 0x1b and 0x7f are refused as well.
  for (std::string bad : {"a b"s, "a\rb"s, "a\nb"s, "evil\r\nX-Injected: 1"s, "a\0b"s, "a\x7f"s, "a\x1b"s}) {
    auto got = http_check_host(bad);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().detail, "proxy: invalid host name");
  }
}

TEST(HttpConnectWire, ReplyVerdict) {
  struct Case {
    std::string head;
    std::optional<CoreError::Kind> kind;  // none: connected
    std::string detail;
  };
  // A tunnel needs "HTTP/1." plus a digit and a code of exactly 200: "HTTP/2 200", "HTTP/1. 200"
  // and "2000" are all refused. The same test guards 407, so an SSH banner with that number is not
  // taken for a login refusal. The detail quotes the first line with surrounding blanks trimmed,
  // control bytes escaped and the invalid byte 0xFF replaced by U+FFFD (EF BF BD); an empty line
  // leaves nothing after the colon.
  const Case cases[] = {
      {"HTTP/1.1 200 Connection established\r\n\r\n", {}, ""},
      {"HTTP/1.0 200 whatever you like\r\nVia: x\r\n\r\n", {}, ""},
      {"HTTP/1.1 407 Proxy Authentication Required\r\n\r\n", CoreError::Kind::Auth,
       "the proxy needs a valid user name and password"},
      {"HTTP/1.1 403 Filtered\r\nContent-Length: 0\r\n\r\n", CoreError::Kind::Connection,
       "proxy: refused the connection: HTTP/1.1 403 Filtered"},
      {"garbage 200 x\r\n\r\n", CoreError::Kind::Connection, "proxy: refused the connection: garbage 200 x"},
      {"SSH-2.0-OpenSSH 407\r\n\r\n", CoreError::Kind::Connection,
       "proxy: refused the connection: SSH-2.0-OpenSSH 407"},
      {"HTTP/2 200\r\n\r\n", CoreError::Kind::Connection, "proxy: refused the connection: HTTP/2 200"},
      {"HTTP/1. 200\r\n\r\n", CoreError::Kind::Connection, "proxy: refused the connection: HTTP/1. 200"},
      {"HTTP/1.1 403 a\0b\x1b\r\n\r\n"s, CoreError::Kind::Connection,
       "proxy: refused the connection: HTTP/1.1 403 a\\0b\\u{1b}"},
      {"HTTP/1.1 2000 OK\r\n\r\n", CoreError::Kind::Connection,
       "proxy: refused the connection: HTTP/1.1 2000 OK"},
      {"  garbage\r\n\r\n", CoreError::Kind::Connection, "proxy: refused the connection: garbage"},
      {"\r\n\r\n", CoreError::Kind::Connection, "proxy: refused the connection: "},
      {"HTTP/1.1 502 Bad \xFF gateway\r\n\r\n", CoreError::Kind::Connection,
       "proxy: refused the connection: HTTP/1.1 502 Bad \xEF\xBF\xBD gateway"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    auto got = http_connect_reply(c.head);
    if (!c.kind) {
      EXPECT_TRUE(got);
      // A connected result holds no error, so the checks below must be skipped.
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, *c.kind);
    EXPECT_EQ(got.error().detail, c.detail);
  }
}

}  // namespace
}  // namespace zav
