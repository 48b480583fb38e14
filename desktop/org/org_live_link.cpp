/*
 * Keeps a WebSocket to the organisation server open and acts on each notice it receives. The outer
 * loop runs one attempt at a time; an attempt connects, then receives and handles messages
 * strictly in turn until the link fails, the task is cancelled or a notice locks the session out.
 * After a failure the loop pauses and asks the server about the account before it connects again.
 * Cancellation is checked after each wait in an attempt, so stopping the task is not reported as
 * an error.
 */
#include "desktop/org/org_live_link.hpp"

#include <algorithm>
#include <chrono>
#include <optional>

#include "core/async/with_cancel.hpp"
#include "core/json/json.hpp"
#include "core/log/logger.hpp"
#include "core/net/backoff.hpp"
#include "core/net/http_helpers.hpp"
#include "core/net/uri_encode.hpp"
#include "core/net/websocket.hpp"
#include "core/text/utf8.hpp"
#include "desktop/app_state.hpp"
#include "desktop/org/org_refresh.hpp"
#include "desktop/org/org_request.hpp"
#include "desktop/org/org_session.hpp"
#include "desktop/org/org_state.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::org";
constexpr std::chrono::seconds kFirstDelay{5};
constexpr std::chrono::seconds kMaxDelay{120};
// Caps the pause only, while the delay itself may grow further: delays of 5, 10, 20 and 40 s wait
// 5, 10, 15 and 15 s.
constexpr std::chrono::seconds kMaxWait{15};
// The server's notices are small; anything near this is not one of them.
constexpr std::size_t kMaxNotice = 1024 * 1024;

// The pointer refers into `v` and is valid only as long as that value lives.
const std::string* text_member(const json::Value& v, std::string_view key) {
  const json::Value* m = v.find(key);
  return m && m->is_string() ? &m->as_string() : nullptr;
}

// What one notice asks of the link.
enum class After { Go, End };

Task<After> handle_notice(AppState& state, const WsMessage& message) {
  OrgState& org = *state.org;
  if (message.binary && !text::is_valid_utf8(message.data)) co_return After::Go;
  auto parsed = json::parse(message.data);
  // A message that is not a JSON object, or has no text "type", is ignored and the link stays
  // open; unknown types end the same way.
  if (!parsed || !parsed->is_object()) co_return After::Go;
  const std::string* type = text_member(*parsed, "type");
  if (!type) co_return After::Go;
  if (*type == "blocked") {
    const std::string* reason = text_member(*parsed, "reason");
    std::string why = reason ? *reason : std::string("your account has been blocked");
    co_await org_lock_out(org, std::move(why));
    co_return After::End;
  }
  if (*type == "signed_out") {
    const std::string* named = text_member(*parsed, "device_id");
    const std::optional<std::string> own = org.session().device_id;
    // A notice that names a device applies only if this computer knows its own id and the two
    // match. One without a name applies only while the own id is unknown: with own id "a", a
    // notice for "b" or for nobody is passed over.
    const bool this_device = named ? own && *own == *named : !own;
    if (!this_device) co_return After::Go;
    co_await org_lock_out(org, "this device was signed out by your department admin");
    co_return After::End;
  }
  if (*type == "message") {
    if (const json::Value* body = parsed->find("message"))
      emit_org_event(org, {OrgEvent::Type::Message, {}, *body});
    co_return After::Go;
  }
  if (*type == "sites_changed") {
    // Awaited here, so the next notice is not read until the reload is over. A failed reload is
    // logged and does not drop the link.
    Status refreshed = co_await refresh_org(org, *state.store);
    if (!refreshed)
      ZAV_LOG_WARN(kLogTarget, "organisation: could not reload sites: {}", refreshed.error().message());
  }
  co_return After::Go;
}

// One connection and its messages. Ends without an error only when `token` is cancelled; `ended`
// says the task is over (a lock-out).
Task<Status> live_attempt(std::shared_ptr<AppState> state, CancellationToken token, bool& ended) {
  OrgState& org = *state->org;
  ZAV_CO_TRY(const std::string server, org_server_url(org));
  // A copy, since the session may change while the connection is being made.
  const std::optional<std::string> session_token = org.token();
  if (!session_token) co_return fail(CoreError::auth("not signed in"));
  WebSocketOptions options;
  options.extra_ca_file = org.extra_ca_file();
  options.max_message = kMaxNotice;
  options.user_agent = std::string(kHttpUserAgent);
  // The token goes in the query as one encoded value, so no token can change the address.
  std::string url = to_ws_url(server) + "/api/v1/live?token=" + uri_encode(*session_token, false);
  Task<Result<std::unique_ptr<WebSocket>>> connecting =
      WebSocket::connect(std::move(url), std::move(options));
  Result<std::unique_ptr<WebSocket>> opened = co_await with_cancel(token, std::move(connecting));
  if (!opened) {
    // Asked before the error is used: a cancelled connect also comes back without a link, and must
    // count as a normal end.
    if (token.is_cancelled()) co_return Status{};
    co_return fail(std::move(opened.error()));
  }
  std::unique_ptr<WebSocket> link = std::move(*opened);
  ZAV_LOG_INFO(kLogTarget, "organisation: live link open");
  for (;;) {
    Task<Result<std::optional<WsMessage>>> receiving = link->receive();
    Result<std::optional<WsMessage>> got = co_await with_cancel(token, std::move(receiving));
    // Cancellation wins even when a message arrived at the same moment; that message is not
    // handled.
    if (token.is_cancelled()) co_return Status{};
    if (!got) co_return fail(std::move(got.error()));
    // An empty result is the end of the stream. It becomes a connection error so that the caller
    // logs it and tries again.
    if (!*got) co_return fail(CoreError::connection("live link closed"));
    const After next = co_await handle_notice(*state, **got);
    if (next == After::End) {
      // Tells the caller not to reconnect; the returned status alone looks the same as a
      // cancellation.
      ended = true;
      co_await link->close();
      co_return Status{};
    }
  }
}

}  // namespace

Task<void> run_live_link(std::shared_ptr<AppState> state, CancellationToken token) {
  OrgState& org = *state->org;
  const std::shared_ptr<const OrgClock> clock = org.clock();
  Backoff delay(kFirstDelay, kMaxDelay);
  for (;;) {
    bool ended = false;
    Status attempt = co_await live_attempt(state, token, ended);
    if (ended) co_return;
    if (attempt)
      delay.reset();
    else
      ZAV_LOG_DEBUG(kLogTarget, "organisation live link: {}", attempt.error().message());
    // Without a session token another attempt could only fail, so a sign-out ends the task here.
    if (token.is_cancelled() || !org.token()) co_return;
    const Duration wait = std::min<Duration>(delay.current(), kMaxWait);
    if (!co_await clock->sleep(wait, token)) co_return;
    // Runs before each reconnect, because a failed link does not tell a lost network from a
    // refused account. Only a connection error here lengthens the delay; when the server answers,
    // the delay stays as it was.
    Result<json::Value> checked = co_await org_request(org, "GET", "/me");
    if (!checked) {
      if (!checked.error().is(CoreError::Kind::Connection)) co_return;
      delay.grow();
    }
    if (token.is_cancelled()) co_return;
  }
}

}  // namespace zav::desktop
