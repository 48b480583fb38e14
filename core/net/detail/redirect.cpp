/*
 * Works out the request that follows a redirect reply. libcurl's URL API resolves the Location
 * against the address just sent; the target's scheme is checked, then the method and body are
 * settled, and last the credentials are dropped if the origin changed. The caller's request is
 * copied, never altered.
 */
#include "core/net/detail/redirect.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <fmt/format.h>

#include <memory>
#include <string>

namespace zav::detail {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// An absent or unreadable part comes back as an empty string. libcurl allocates the text, so it is
// copied and released with curl_free.
std::string part(const Url& url, CURLUPart which, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url.get(), which, &text, flags) != CURLUE_OK || text == nullptr) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

// Host case and an implied port do not make a new origin: under https, `Host` without a port and
// `host` with port 443 compare equal.
std::string origin(const Url& url) {
  std::string host = part(url, CURLUPART_HOST);
  for (char& c : host)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return part(url, CURLUPART_SCHEME) + "://" + host + ":" + part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

bool names_credentials(const HttpHeader& h) {
  for (const char* name : {"Authorization", "Proxy-Authorization", "Cookie"})
    if (strcasecmp(h.name.c_str(), name) == 0) return true;
  return false;
}

}  // namespace

bool is_followed_redirect(std::uint16_t status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

Result<std::optional<HttpRequest>> redirected_request(const HttpRequest& sent, std::uint16_t status,
                                                      std::string_view location, bool https_only) {
  Url from(curl_url());
  Url to(curl_url());
  if (!from || !to) return fail(CoreError::connection("cannot follow the redirect: out of memory"));
  const std::string base(sent.url);
  // A string_view need not end in a null byte, which curl_url_set relies on.
  const std::string target(location);
  // Setting the target over the base resolves a relative Location against it.
  if (curl_url_set(from.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(to.get(), CURLUPART_URL, base.c_str(), 0) != CURLUE_OK ||
      curl_url_set(to.get(), CURLUPART_URL, target.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return fail(CoreError::protocol("the server redirected to an address that cannot be read"));
  const std::string scheme = part(to, CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https")
    return fail(CoreError::protocol(fmt::format("refused a redirect to a {} address", scheme)));
  if (https_only && scheme != "https")
    return fail(CoreError::protocol("refused a redirect from https to a plain http address"));

  HttpRequest next = sent;
  next.url = part(to, CURLUPART_URL);
  // 303 asks for a GET; 301 and 302 turn a POST into a GET, as browsers do. The others repeat
  // the request as it was, which a streamed body cannot.
  const bool to_get =
      (status == 303 && sent.method != "HEAD") || ((status == 301 || status == 302) && sent.method == "POST");
  // A PUT answered with 303 goes on as a GET without a body; a POST answered with 307 keeps both
  // method and body.
  if (to_get) {
    next.method = "GET";
    next.body = std::monostate{};
  } else if (std::holds_alternative<HttpStreamBody>(sent.body)) {
    return std::optional<HttpRequest>{};
  }
  // The comparison is with the hop just sent, and the result becomes the next hop's `sent`: a
  // login dropped here stays dropped even if a later redirect leads back to the first origin.
  if (origin(from) != origin(to)) {
    next.auth = std::monostate{};
    std::erase_if(next.headers, [](const HttpHeader& h) { return h.sensitive || names_credentials(h); });
  }
  return std::optional<HttpRequest>(std::move(next));
}

}  // namespace zav::detail
