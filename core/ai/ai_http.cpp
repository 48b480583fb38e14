/*
 * Carries one provider request from sending to a parsed JSON value or a CoreError. send_ai_request
 * drives the other steps: a failure before a reply exists goes through send_failure, while a
 * non-2xx status goes through ai_error_message, without_secrets and status_failure, in that order.
 * Callers use the base-address and key-header functions beforehand, while building the request. No
 * state is kept between calls.
 */
#include "core/ai/ai_http.hpp"

#include <fmt/format.h>

#include "core/json/parse.hpp"
#include "core/net/loopback.hpp"
#include "core/net/net_errors.hpp"
#include "core/text/unicode.hpp"

namespace zav {
namespace {

using namespace std::chrono_literals;

// A reply held in memory bounds what a provider can make us hold; real replies are far smaller.
constexpr std::size_t kMaxReplyBytes = 32u << 20;
// send_failure compares this with an error's detail for exact equality, so it must stay identical
// to the text a time-out carries.
constexpr std::string_view kTimeoutText = "the server did not answer in time";

// The first `count` characters of UTF-8 text (continuation bytes do not count).
std::string first_characters(std::string_view text, std::size_t count) {
  std::size_t seen = 0, i = 0;
  for (; i < text.size(); ++i) {
    // The cut falls only on a byte that starts a character, so valid text is not split inside one:
    // with count 1, "aé" stops at the first byte of "é" and gives "a".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) break;
      ++seen;
    }
  }
  return std::string(text.substr(0, i));
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // An empty search text matches at every position, so without this return the loop would keep
  // inserting and not end.
  if (what.empty()) return;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

// A provider may quote the key it refused; the page must never see it.
std::string without_secrets(std::string text, const std::vector<HttpHeader>& headers) {
  for (const HttpHeader& h : headers) {
    if (!h.sensitive) continue;
    std::string_view value = h.value;
    // The whole value goes first and the bare token second, so both "Bearer abc" and a lone "abc"
    // become "***".
    replace_all(text, value, "***");
    if (value.starts_with("Bearer ")) replace_all(text, value.substr(7), "***");
  }
  return text;
}

std::string error_text(const CoreError& e) {
  return e.detail.empty() ? e.message() : e.detail;
}

CoreError send_failure(const CoreError& e, std::string_view name) {
  // Cancellation passes through unchanged, so a caller can still tell it from a failed connection.
  if (e.is(CoreError::Kind::Cancelled)) return e;
  if (e.is(CoreError::Kind::Connection) && e.detail == kTimeoutText)
    return CoreError::connection(fmt::format("{} did not answer in time", name));
  if (is_connect_failure(e))
    return CoreError::connection(fmt::format("could not reach {}: {}", name, e.detail));
  return CoreError::connection(fmt::format("{}: {}", name, error_text(e)));
}

CoreError status_failure(std::uint16_t status, std::string_view name, const std::string& message) {
  switch (status) {
    case 401:
    case 403:
      return CoreError::auth(fmt::format("{} rejected the API key: {}", name, message));
    case 404:
      return CoreError::invalid(
          fmt::format("{}: not found ({}). Check the base URL and model name.", name, message));
    case 429:
      return CoreError::connection(fmt::format("{} is rate limiting requests: {}", name, message));
    default:
      return CoreError::protocol(fmt::format("{} returned HTTP {}: {}", name, status, message));
  }
}

}  // namespace

HttpClientOptions ai_http_options() {
  HttpClientOptions o;
  o.connect_timeout = 20s;
  o.total_timeout = 300s;
  return o;
}

Result<std::shared_ptr<HttpClient>> ai_http_client(asio::any_io_executor executor,
                                                   HttpClientOptions options) {
  auto client = HttpClient::create(std::move(executor), std::move(options));
  if (!client) return fail(CoreError::connection(error_text(client.error())));
  return client;
}

std::string trim_base_url(std::string_view base_url) {
  std::string_view t = text::trim_unicode_space(base_url);
  while (!t.empty() && t.back() == '/')
    t.remove_suffix(1);
  return std::string(t);
}

void set_api_key_header(HttpRequest& request, std::string_view key) {
  request.headers.push_back({"x-api-key", std::string(key), true});
}

std::string ai_error_message(const json::Value& body, std::string_view text) {
  const json::Value* error = body.find("error");
  // Order decides which text wins: {"error":{"code":5},"message":"bad"} has no message inside
  // error, so "bad" is used. An empty string still counts as found.
  for (const json::Value* v : {error ? error->find("message") : nullptr, body.find("message"), error})
    if (v && v->is_string()) return v->as_string();
  return first_characters(text, 300);
}

Task<Result<json::Value>> send_ai_request(HttpClient& client, HttpRequest request, std::string name) {
  if (auto plain = check_plain_http_host(request.url); !plain)
    co_return fail(send_failure(plain.error(), name));
  // Copied before the request is moved away, because without_secrets needs the header values once
  // a reply has arrived.
  const std::vector<HttpHeader> sent_headers = request.headers;
  request.max_response_bytes = kMaxReplyBytes;
  auto sent = co_await client.send(std::move(request));
  if (!sent) co_return fail(send_failure(sent.error(), name));
  HttpResponse response = std::move(*sent);
  auto text = co_await response.read_text(kMaxReplyBytes);
  if (!text) {
    if (text.error().is(CoreError::Kind::Cancelled)) co_return fail(text.error());
    co_return fail(CoreError::connection(error_text(text.error())));
  }
  auto parsed = json::parse(*text, {.keep_duplicates = true});
  // An HTML page sent with a 502 becomes null here, and its message then comes from the raw text.
  // With a 2xx status the null is returned as a success, so callers must accept it.
  json::Value body = parsed ? std::move(*parsed) : json::Value();
  const std::uint16_t status = response.status();
  if (status >= 200 && status <= 299) co_return body;
  co_return fail(status_failure(status, name, without_secrets(ai_error_message(body, *text), sent_headers)));
}

}  // namespace zav
