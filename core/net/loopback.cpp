/*
 * Decides whether a host is this computer and builds two address checks on that answer. Both take
 * the address apart with libcurl and hand its host to is_loopback_host, which compares text and
 * numbers and looks up no names. They part ways on an address that does not parse: one lets it
 * through, the other returns the parse error.
 */
#include "core/net/loopback.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <strings.h>

#include <cstring>
#include <memory>
#include <string>

namespace zav {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

std::string url_part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl_url_get(url, which, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

std::string lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  // inet_pton does not accept the brackets that a URL puts round an IPv6 address, so "[::1]"
  // becomes "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // The size test bounds the read and rules out longer names that merely begin with "localhost".
  if (host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0) return true;
  const std::string text(host);
  in_addr v4{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) return std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
  return false;
}

Status check_plain_http_host(std::string_view url) {
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  const std::string text(url);
  // An empty Status means the address passes; the client reports unreadable text itself when it
  // sends.
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  std::string scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  if (strcasecmp(scheme.c_str(), "http") != 0) return {};
  if (is_loopback_host(url_part(parsed.get(), CURLUPART_HOST))) return {};
  return fail(CoreError::invalid(
      "plain http is allowed only to this computer (localhost, 127.0.0.0/8 or ::1); use an https address"));
}

Result<HttpUrlParts> parse_http_url(std::string_view url) {
  const auto refused = [&] { return fail(CoreError::invalid("not a web address: " + std::string(url))); };
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return refused();
  const std::string text(url);
  if (text.find('\0') != std::string::npos ||
      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return refused();
  HttpUrlParts out{lower(url_part(parsed.get(), CURLUPART_SCHEME)),
                   lower(url_part(parsed.get(), CURLUPART_HOST))};
  // The parser also reads other schemes, such as ftp, so the scheme is checked here, after
  // lowering its case.
  if ((out.scheme != "http" && out.scheme != "https") || out.host.empty()) return refused();
  return out;
}

Status require_https_unless_loopback(std::string_view url, std::string_view https_message) {
  ZAV_TRY(const HttpUrlParts parts, parse_http_url(url));
  if (parts.scheme != "https" && !is_loopback_host(parts.host))
    return fail(CoreError::invalid(std::string(https_message)));
  return {};
}

}  // namespace zav
