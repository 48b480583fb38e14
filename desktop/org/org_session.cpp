#include "desktop/org/org_session.hpp"

#include <arpa/inet.h>
#include <unistd.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdlib>

#include "core/engine/engine.hpp"
#include "core/json/json.hpp"
#include "core/log/logger.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "desktop/app_state.hpp"
#include "desktop/background.hpp"
#include "desktop/commands/app_info.hpp"
#include "desktop/org/org_activity.hpp"
#include "desktop/org/org_live_link.hpp"
#include "desktop/org/org_presence.hpp"
#include "desktop/org/org_refresh.hpp"
#include "desktop/org/org_request.hpp"
#include "desktop/org/org_state.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::org";
constexpr std::string_view kFallbackDeviceName = "Linux PC";

std::int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

bool is_ip_address(const std::string& text) {
  in_addr v4{};
  in6_addr v6{};
  return inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1;
}

Task<void> close_org_sessions(AppState& state, std::size_t& closed) {
  std::vector<RemoteFsPtr> to_close;
  {
    auto locked = co_await state.sessions->mutex.lock(asio::as_tuple(asio::use_awaitable));
    if (std::get<0>(locked)) co_return;
    AsyncMutex::Guard guard = std::move(std::get<1>(locked));
    for (auto it = state.sessions->map.begin(); it != state.sessions->map.end();) {
      if (it->second.profile_id && is_org_site(*it->second.profile_id)) {
        to_close.push_back(it->second.fs);
        it = state.sessions->map.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const RemoteFsPtr& fs : to_close)
    if (fs) (void)co_await fs->close();
  closed = to_close.size();
}

void cancel_org_jobs(AppState& state) {
  auto jobs = state.store->list_jobs();
  if (!jobs || !state.engine) return;
  for (const TransferJob& job : *jobs) {
    if (job.state == JobState::Completed || job.state == JobState::Failed || job.state == JobState::Cancelled)
      continue;
    if (is_org_site(job.profile_id) || (job.dest_profile_id && is_org_site(*job.dest_profile_id)))
      (void)state.engine->cancel(job.id);
  }
}

// Levels while the server cannot be reached: the last word of each managed site's notes, which the
// refresh writes as "Department site, access: {level}".
void offline_levels(OrgState& org, Store& store) {
  auto sites = store.list_profiles();
  if (!sites) return;
  org.change_session([&](OrgSession& s) {
    for (const Profile& p : *sites) {
      if (!p.managed) continue;
      std::string_view notes = p.notes ? std::string_view(*p.notes) : std::string_view();
      const std::size_t space = notes.rfind(' ');
      const std::string_view word = space == std::string_view::npos ? notes : notes.substr(space + 1);
      s.levels[p.id] = access_level_from_text(word);
    }
  });
}

}  // namespace

std::string org_event_json(const OrgEvent& event) {
  std::string out;
  json::ObjectWriter w(out);
  switch (event.type) {
    case OrgEvent::Type::Blocked:
      w.member("type", "blocked").member("reason", event.reason);
      break;
    case OrgEvent::Type::Sites:
      w.member("type", "sites");
      break;
    case OrgEvent::Type::Session:
      w.member("type", "session");
      break;
    case OrgEvent::Type::Message:
      w.member("type", "message").member("message", event.message);
      break;
  }
  w.close();
  return out;
}

void emit_org_event(const OrgState& org, const OrgEvent& event) {
  const std::optional<App> app = org.app();
  if (event.type == OrgEvent::Type::Blocked || event.type == OrgEvent::Type::Session)
    if (app) wake_remote_access(*app);
  if (app) (void)app->emit("org", org_event_json(event));
}

Task<void> clear_org_session(OrgState& org, Secrets& secrets, Store& store,
                             std::optional<std::string> blocked) {
  org.replace_tasks(std::nullopt);
  (void)co_await secrets.remove_async(std::string(kOrgSessionKey));
  if (auto sites = store.list_profiles()) {
    const std::int64_t now = unix_now();
    for (const Profile& p : *sites)
      if (p.managed) (void)store.delete_profile_at(p.id, now);
  }
  org.clear_activity();
  org.clear_site_credentials();
  org.change_session([&](OrgSession& s) {
    s.token.reset();
    s.device_id.reset();
    s.me.reset();
    s.levels.clear();
    s.sites.clear();
    s.blocked = std::move(blocked);
  });
}

Task<void> org_lock_out(OrgState& org, std::string reason) {
  const std::optional<App> app = org.app();
  if (!app) co_return;
  std::shared_ptr<AppState> state = app->try_state<AppState>();
  if (!state) co_return;
  co_await clear_org_session(org, *state->secrets, *state->store, reason);
  std::size_t closed = 0;
  co_await close_org_sessions(*state, closed);
  cancel_org_jobs(*state);
  ZAV_LOG_WARN(kLogTarget, "organisation: locked ({}); closed {} session(s)", reason, closed);
  emit_org_event(org, {OrgEvent::Type::Blocked, reason, {}});
}

Task<Status> apply_sign_in(OrgState& org, Secrets& secrets, Store& store, json::Value reply) {
  const json::Value* token = reply.is_object() ? reply.find("token") : nullptr;
  if (!token || !token->is_string()) co_return fail(CoreError::protocol("the server sent no session token"));
  // A token that cannot go into a header would fail every later call; refuse it before it is kept.
  if (token->as_string().empty() || !check_http_header("Authorization", "Bearer " + token->as_string()))
    co_return fail(CoreError::protocol("the server sent no session token"));
  ZAV_CO_TRY_VOID(co_await secrets.set_async(std::string(kOrgSessionKey), token->as_string()));
  std::optional<std::string> device_id;
  if (const json::Value* device = reply.find("device"); device && device->is_object())
    if (const json::Value* id = device->find("id"); id && id->is_string()) device_id = id->as_string();
  org.change_session([&](OrgSession& s) {
    s.token = token->as_string();
    s.blocked.reset();
    s.device_id = device_id;
  });
  ZAV_CO_TRY_VOID(co_await refresh_org(org, store));
  start_org_tasks(org);
  emit_org_event(org, {OrgEvent::Type::Session, {}, {}});
  co_return Status{};
}

void start_org_tasks(OrgState& org) {
  const std::optional<App> app = org.app();
  if (!app) return;
  std::shared_ptr<AppState> state = app->try_state<AppState>();
  if (!state) return;
  // The session's background tasks run under this token; the one it replaces ends the tasks of the
  // session before. Reports kept from before go out now.
  const CancellationToken token;
  org.replace_tasks(token);
  app->spawn(run_presence(state, token));
  app->spawn(run_live_link(state, token));
  if (!org.pending_activity().empty()) start_activity_upload(*app, org.shared_from_this());
}

Task<void> sign_out_org(OrgState& org, Secrets& secrets, Store& store) {
  if (org.token()) {
    Result<json::Value> ignored = co_await org_request(org, "POST", "/auth/logout");
    (void)ignored;
  }
  co_await clear_org_session(org, secrets, store, std::nullopt);
  emit_org_event(org, {OrgEvent::Type::Session, {}, {}});
}

Task<void> restore_org_session_task(App app, std::shared_ptr<OrgState> org, std::shared_ptr<Store> store,
                                    std::shared_ptr<Secrets> secrets) {
  org->set_app(app);
  if (auto dir = app.data_dir()) org->set_activity_file(*dir / kActivityFileName);

  std::optional<std::string> server;
  if (auto settings = store->load_settings();
      settings && settings->orgServerUrl && !text::trim_unicode_space(*settings->orgServerUrl).empty())
    server = *settings->orgServerUrl;
  else if (!kDefaultOrgServer.empty())
    server = std::string(kDefaultOrgServer);
  Result<std::optional<std::string>> stored = co_await secrets->stored_async(std::string(kOrgSessionKey));
  std::optional<std::string> token = stored ? *stored : std::nullopt;
  if (!server) co_return;
  org->set_session(server, token);

  Result<json::Value> config = co_await org_request(*org, "GET", "/config");
  if (config) {
    org->change_session([&](OrgSession& s) { s.config = std::move(*config); });
    emit_org_event(*org, {OrgEvent::Type::Session, {}, {}});
  }
  if (!token || !org->token()) co_return;
  // Reports the last run could not send go out with this session.
  org->load_activity();

  Status refreshed = co_await refresh_org(*org, *store);
  if (!refreshed) {
    if (!refreshed.error().is(CoreError::Kind::Connection)) {
      ZAV_LOG_WARN(kLogTarget, "organisation sign-in not restored: {}", error_display(refreshed.error()));
      co_return;
    }
    ZAV_LOG_WARN(kLogTarget, "organisation server unreachable at start: {}", refreshed.error().detail);
    offline_levels(*org, *store);
  }
  start_org_tasks(*org);
}

std::string local_device_name() {
  std::string name;
  if (const char* v = std::getenv("COMPUTERNAME")) {
    name = v;
  } else if (const char* h = std::getenv("HOSTNAME")) {
    name = h;
  } else {
    char buf[256] = {};
    if (::gethostname(buf, sizeof buf - 1) != 0) return std::string(kFallbackDeviceName);
    name = std::string(text::trim_unicode_space(buf));
    while (name.ends_with(".local"))
      name.resize(name.size() - 6);
  }
  std::string out;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name.compare(i, 3, "\xE2\x80\x99") == 0) {
      out.push_back('\'');
      i += 2;
    } else {
      out.push_back(name[i]);
    }
  }
  if (out.empty() || is_ip_address(out)) return std::string(kFallbackDeviceName);
  return out + " (" + std::string(kFallbackDeviceName) + ")";
}

}  // namespace zav::desktop
