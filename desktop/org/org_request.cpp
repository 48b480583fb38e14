#include "desktop/org/org_request.hpp"

#include <fmt/format.h>

#include "core/json/json.hpp"
#include "core/net/http_client.hpp"
#include "core/net/uri_encode.hpp"
#include "desktop/org/org_session.hpp"
#include "desktop/org/org_state.hpp"

namespace zav::desktop {
namespace {

// An organisation reply larger than this is refused unread.
constexpr std::uint64_t kOrgReplyCap = 16u * 1024 * 1024;

bool is_token_char(char c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool valid_method(std::string_view method) {
  if (method.empty()) return false;
  for (char c : method)
    if (!is_token_char(c)) return false;
  return true;
}

}  // namespace

std::string org_segment(std::string_view text) {
  // "." and ".." would be folded away by the URL's dot-segment rules, reaching another path.
  if (text == ".") return "%2E";
  if (text == "..") return "%2E%2E";
  return uri_encode(text, false);
}

std::string error_chain_text(const CoreError& error) {
  std::string text = error.detail.empty() ? error.message() : error.detail;
  if (const IoError* cause = error.cause()) {
    const std::string more = CoreError::io_error(*cause).message();
    if (!more.empty() && text.find(more) == std::string::npos) text += ": " + more;
  }
  return text;
}

std::string error_body_message(const json::Value& body, std::string_view fallback) {
  if (body.is_object())
    if (const json::Value* m = body.find("message"); m && m->is_string()) return m->as_string();
  return std::string(fallback);
}

Result<std::string> org_server_url(const OrgState& org) {
  OrgSession s = org.session();
  if (!s.server_url) return fail(CoreError::invalid("no organisation server is set"));
  return std::move(*s.server_url);
}

json::Value org_body_json(std::string_view text) {
  auto parsed = json::parse(text);
  return parsed ? std::move(*parsed) : json::Value();
}

Task<Result<json::Value>> org_request(OrgState& org, std::string method, std::string path,
                                      std::optional<json::Value> body) {
  if (!valid_method(method)) co_return fail(CoreError::invalid(method));
  ZAV_CO_TRY(const std::string server, org_server_url(org));
  const std::optional<std::string> token = org.token();

  HttpRequest request;
  request.method = method;
  request.url = server + "/api/v1" + path;
  request.max_response_bytes = kOrgReplyCap;
  if (token) request.headers.push_back({"Authorization", "Bearer " + *token, true});
  if (body) {
    request.headers.push_back({"Content-Type", "application/json", false});
    request.body = json::write(*body);
  }
  Result<HttpResponse> sent = co_await org.client()->send(std::move(request));
  if (!sent)
    co_return fail(
        CoreError::connection("cannot reach the organisation server: " + error_chain_text(sent.error())));
  HttpResponse reply = std::move(*sent);
  Result<std::string> text = co_await reply.read_text(kOrgReplyCap);
  if (!text)
    co_return fail(
        CoreError::connection("cannot reach the organisation server: " + error_chain_text(text.error())));
  json::Value answer = org_body_json(*text);
  const std::uint16_t status = reply.status();
  if (status <= 299) co_return answer;

  if (answer.is_object())
    if (const json::Value* code = answer.find("code");
        code && code->is_string() && code->as_string() == "BLOCKED") {
      const std::string reason = error_body_message(answer, "your account has been blocked");
      co_await org_lock_out(org, reason);
      co_return fail(CoreError::auth(reason));
    }
  switch (status) {
    case 400:
      co_return fail(CoreError::invalid(error_body_message(answer, "bad request")));
    case 401:
      if (token) {
        co_await org_lock_out(org, error_body_message(answer, "your session has ended; sign in again"));
        co_return fail(CoreError::auth(error_body_message(answer, "sign in again")));
      }
      [[fallthrough]];
    case 403:
      co_return fail(CoreError::permission(error_body_message(answer, "not allowed")));
    case 404:
      co_return fail(CoreError::not_found(error_body_message(answer, "not found")));
    default:
      co_return fail(CoreError::connection(
          fmt::format("the organisation server answered {}: {}", status, error_body_message(answer, ""))));
  }
}

}  // namespace zav::desktop
