/*
 * Builds the messages sent to a proxy as byte strings and turns its replies into a success or a
 * CoreError. The SOCKS5 functions follow the order of the dialogue, and an answer steers the next
 * step: the method choice tells whether a login is sent, the reply head how many bytes are still
 * to be discarded. HTTP needs one request and one judgement of the complete reply head.
 * http_connect_request inserts host and login unchecked, so http_check_host and http_check_login
 * have to pass first.
 */
#include "core/net/proxy_wire.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/net/proxy.hpp"
#include "core/paths.hpp"
#include "core/text/debug_quote.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8_lossy.hpp"

namespace zav::proxy_wire {
namespace {

constexpr std::uint8_t kSocksVersion = 0x05;
constexpr std::uint8_t kLoginVersion = 0x01;
constexpr std::uint8_t kMethodNone = 0x00;
constexpr std::uint8_t kMethodLogin = 0x02;
constexpr std::uint8_t kMethodRefused = 0xFF;

// The length goes into a single byte, so `text` must be at most 255 bytes; both callers check that
// first. A size of 256 would be written as 0 with 256 bytes still following, and the proxy would
// misread the rest.
void append_short_text(std::string& out, std::string_view text) {
  out.push_back(static_cast<char>(text.size()));
  out.append(text);
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The next white-space separated word of a text, taken off its front; empty when there is none.
std::string_view take_word(std::string_view& s) {
  // Only the white space in front is dropped; the separator behind the word stays for the next
  // call. From "HTTP/1.1 200 OK" the first call takes "HTTP/1.1" and leaves " 200 OK", the second
  // takes "200".
  while (!s.empty() && is_space(s.front()))
    s.remove_prefix(1);
  auto end = std::find_if(s.begin(), s.end(), is_space);
  const std::string_view word = s.substr(0, static_cast<std::size_t>(end - s.begin()));
  s.remove_prefix(word.size());
  return word;
}

// "HTTP/1.0", "HTTP/1.1" and any later HTTP/1 minor version.
bool is_http1_version(std::string_view word) {
  // "HTTP/1." alone has 7 characters and needs its own test, because all_of answers true for an
  // empty range.
  if (!word.starts_with("HTTP/1.") || word.size() == 7) return false;
  return std::all_of(word.begin() + 7, word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The parameter is unsigned so that bytes from 0x80 up, as in UTF-8 names, do not turn negative
// and count as below 0x20.
bool is_control(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}

}  // namespace

std::string socks5_greeting(bool offer_login) {
  // The explicit length is needed because the literal contains a zero byte, at which the string
  // would otherwise end. The second byte counts the methods that follow.
  if (offer_login) return std::string{"\x05\x02\x00\x02", 4};
  return std::string{"\x05\x01\x00", 3};
}

Result<bool> socks5_method_choice(std::array<std::uint8_t, 2> reply, bool offered_login) {
  if (reply[0] != kSocksVersion) return fail(proxy_error("not a SOCKS5 proxy"));
  switch (reply[1]) {
    case kMethodNone:
      return false;
    case kMethodLogin:
      // A proxy choosing a method it was not offered does not speak SOCKS5 as we do.
      if (!offered_login) return fail(proxy_error("not a SOCKS5 proxy"));
      return true;
    case kMethodRefused:
      return fail(CoreError::auth("the proxy needs a login it was not given"));
    default:
      return fail(proxy_error("not a SOCKS5 proxy"));
  }
}

Result<std::string> socks5_login(std::string_view user, std::string_view password) {
  if (user.size() > 255 || password.size() > 255) {
    return fail(proxy_error("user name or password too long"));
  }
  std::string out(1, static_cast<char>(kLoginVersion));
  append_short_text(out, user);
  append_short_text(out, password);
  return out;
}

Status socks5_login_reply(std::array<std::uint8_t, 2> reply) {
  // The login exchange carries its own version number, 1, so a reply starting with 5 is refused
  // here.
  if (reply[0] != kLoginVersion) return fail(proxy_error("not a SOCKS5 proxy"));
  if (reply[1] != 0) return fail(CoreError::auth("the proxy rejected the user name or password"));
  return {};
}

Status socks5_check_host(std::string_view host) {
  if (host.size() > 255) return fail(proxy_error("host name too long"));
  return {};
}

Result<std::string> socks5_connect_request(std::string_view host, std::uint16_t port) {
  // Checked again although connect_via_proxy has done so before dialling: the builder itself
  // relies on the length fitting one byte.
  ZAV_TRY_VOID(socks5_check_host(host));
  std::string out{"\x05\x01\x00\x03", 4};
  append_short_text(out, host);
  // High byte first: port 8080 is 0x1F90 and goes out as 1F 90.
  out.push_back(static_cast<char>(port >> 8));
  out.push_back(static_cast<char>(port & 0xFF));
  return out;
}

std::string_view socks5_reply_text(std::uint8_t code) {
  switch (code) {
    case 2:
      return "connection not allowed by the proxy's rules";
    case 3:
      return "network unreachable";
    case 4:
      return "host unreachable";
    case 5:
      return "connection refused";
    case 6:
      return "timed out";
    default:
      return "request failed";
  }
}

// `host` and `port` serve the error text only. The reserved third byte is not examined.
Result<BoundAddress> socks5_reply_head(std::array<std::uint8_t, 4> head, std::string_view host,
                                       std::uint16_t port) {
  if (head[0] != kSocksVersion) return fail(proxy_error("not a SOCKS5 proxy"));
  if (head[1] != 0) {
    return fail(proxy_error(fmt::format("{} ({}:{})", socks5_reply_text(head[1]), host, port)));
  }
  // The fixed sizes include the two port bytes: 4 + 2 for IPv4, 16 + 2 for IPv6. For a domain name
  // the size stays open until the caller has read the length byte.
  switch (head[3]) {
    case 0x01:
      return BoundAddress{.fixed = 6};
    case 0x03:
      return BoundAddress{.length_prefixed = true};
    case 0x04:
      return BoundAddress{.fixed = 18};
    default:
      return fail(proxy_error("unexpected reply"));
  }
}

Status http_check_host(std::string_view host) {
  if (std::any_of(host.begin(), host.end(),
                  [](char c) { return c == ' ' || is_control(static_cast<unsigned char>(c)); }))
    return fail(proxy_error("invalid host name"));
  return {};
}

Status http_check_login(const ResolvedProxy& proxy) {
  // Basic login splits at the first colon: "a:b" with password "c" would read as user "a".
  if (proxy.offers_login() && proxy.username->find(':') != std::string::npos)
    return fail(CoreError::auth("the proxy user name must not contain \":\""));
  return {};
}

std::string http_authority(std::string_view host, std::uint16_t port) {
  // Without brackets the colons of an IPv6 address would run into the one before the port: "::1"
  // with port 443 becomes "[::1]:443".
  if (host.find(':') != std::string_view::npos) return fmt::format("[{}]:{}", host, port);
  return fmt::format("{}:{}", host, port);
}

std::string http_connect_request(const ResolvedProxy& proxy, std::string_view host, std::uint16_t port) {
  const std::string authority = http_authority(host, port);
  std::string out = fmt::format("CONNECT {0} HTTP/1.1\r\nHost: {0}\r\n", authority);
  if (proxy.offers_login()) {
    // The password may hold colons, since the receiver splits at the first one; only the user name
    // may not.
    const std::string login = fmt::format("{}:{}", *proxy.username, proxy.password.value_or(""));
    out += fmt::format("Proxy-Authorization: Basic {}\r\n", base64_encode(login));
  }
  out += "\r\n";
  return out;
}

Status http_connect_reply(std::string_view head) {
  const std::string text = text::utf8_lossy(head);
  std::string_view rest = text;
  // Only a status line counts: an SSH banner or other bytes with "200" as a second word do not.
  const bool status_line = is_http1_version(take_word(rest));
  // Both words come off the same view, so the version has to be taken before the code.
  const std::string_view code = take_word(rest);
  // Exactly "200" opens the tunnel; other success codes such as 204 end up as a refusal below.
  if (status_line && code == "200") return {};
  if (status_line && code == "407")
    return fail(CoreError::auth("the proxy needs a valid user name and password"));
  std::string_view first_line = text;
  // Without a newline find answers npos, and substr then keeps the whole text.
  first_line = first_line.substr(0, first_line.find('\n'));
  // The proxy's bytes go into our error text: no raw control bytes with them.
  return fail(proxy_error(fmt::format("refused the connection: {}",
                                      text::control_escaped(text::trim_unicode_space(first_line)))));
}

}  // namespace zav::proxy_wire
