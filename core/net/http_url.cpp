/*
 * Splits an address into scheme and host with libcurl's parser, then applies the HTTPS rule to
 * those two parts. The rule goes through parse_http_url first, so an unreadable address is refused
 * before its host is looked at.
 */
#include "core/net/http_url.hpp"

#include <curl/curl.h>

#include <memory>

namespace zav {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};

// libcurl allocates the text, so it is copied and then released with curl_free; a part that cannot
// be read comes back empty.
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

Result<HttpUrlParts> parse_http_url(std::string_view url) {
  const auto refused = [&] { return fail(CoreError::invalid("not a web address: " + std::string(url))); };
  std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
  if (!parsed) return refused();
  const std::string text(url);
  // c_str() ends at the first NUL, so without this test libcurl would judge just the text before
  // it.
  if (text.find('\0') != std::string::npos ||
      curl_url_set(parsed.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK)
    return refused();
  HttpUrlParts out{lower(url_part(parsed.get(), CURLUPART_SCHEME)),
                   lower(url_part(parsed.get(), CURLUPART_HOST))};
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
