#include "desktop/commands/sessions.hpp"

#include <chrono>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include "core/connector/connector.hpp"
#include "core/fs/versions.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/secrets/secrets.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "core/text/uuid.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/known_hosts.hpp"
#include "desktop/commands/site_versions.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::commands";

Task<Result<AsyncMutex::Guard>> lock_sessions(SessionMap& sessions) {
  auto locked = co_await sessions.mutex.lock(asio::as_tuple(asio::use_awaitable));
  if (std::get<0>(locked)) co_return fail(CoreError::cancelled());
  co_return std::move(std::get<1>(locked));
}

CoreError not_connected() {
  return CoreError::connection("this session is no longer connected");
}

// Removes kept copies older than the site's limit, depth first below the versions folder; never
// looks inside a kept copy. The outcome is a log line only.
Task<void> tidy_safe_net(RemoteFsPtr fs, VersionsFolder location) {
  const std::int64_t limit = unix_now() - static_cast<std::int64_t>(location.keep_days) * 86400;
  std::vector<std::string> stack{location.folder};
  std::uint64_t removed = 0;
  std::optional<CoreError> stopped;
  while (!stack.empty() && !stopped) {
    std::string folder = std::move(stack.back());
    stack.pop_back();
    auto listed = co_await fs->list(folder);
    if (!listed) {
      if (!is_not_found(listed.error())) stopped = listed.error();
      continue;
    }
    for (const Entry& e : *listed) {
      if (e.lossy) continue;  // its shown path could reach another file: never removed unasked
      auto kept = parse_version_name(e.name);
      if (kept) {
        if (kept->time >= limit) continue;
        auto gone = co_await fs->remove_all(e.path);
        if (!gone) {
          stopped = gone.error();
          break;
        }
        ++removed;
      } else if (e.is_dir()) {
        stack.push_back(e.path);
      }
    }
  }
  if (stopped)
    ZAV_LOG_DEBUG(kLogTarget, "safety net: tidy-up skipped: {}", stopped->message());
  else if (removed > 0)
    ZAV_LOG_INFO(kLogTarget, "safety net: removed {} old copies on {}", removed, fs->label());
}

bool same_endpoint(const Profile& a, const Profile& b) {
  return a.host == b.host && a.port == b.port && a.username == b.username && a.protocol == b.protocol;
}

// The secrets a test connects with: it always runs under a fresh id, and each stored secret of
// the saved site is lent to it only for a part the page left exactly as saved (the site when it
// typed no secret of its own, the proxy, the jump host), so a changed part never receives a secret
// kept for another. Answers the test's id; its keys are remembered for this run only.
Task<Result<std::string>> lend_test_secrets(AppState& state, const Profile& site, bool typed_secret) {
  std::string id = "test-" + new_uuid();
  if (site.id.empty()) co_return id;
  auto saved = state.store->get_profile(site.id);
  if (!saved) co_return id;
  struct Lent {
    bool same;
    std::string from, to;
  };
  const Lent parts[] = {
      {!typed_secret && same_endpoint(*saved, site), profile_secret_key(site.id), profile_secret_key(id)},
      {site.proxy && saved->proxy == site.proxy, proxy_secret_key(site.id), proxy_secret_key(id)},
      {site.jump && saved->jump == site.jump, jump_secret_key(site.id), jump_secret_key(id)},
  };
  for (const Lent& part : parts) {
    if (!part.same) continue;
    ZAV_CO_TRY(auto secret, co_await state.secrets->get_async(part.from));
    if (secret) state.secrets->remember(part.to, *secret);
  }
  co_return id;
}

void forget_test_secrets(Secrets& secrets, std::string_view id) {
  for (const std::string& key : {profile_secret_key(id), proxy_secret_key(id), jump_secret_key(id)})
    secrets.forget(key);
}

}  // namespace

Task<Result<RemoteFsPtr>> lookup_session(AppState& state, std::string session_id) {
  RemoteFsPtr fs;
  std::optional<std::string> profile_id;
  {
    ZAV_CO_TRY(auto guard, co_await lock_sessions(*state.sessions));
    auto it = state.sessions->map.find(session_id);
    if (it == state.sessions->map.end()) co_return fail(not_connected());
    fs = it->second.fs;
    profile_id = it->second.profile_id;
  }
  if (fs->is_connected() || !profile_id) co_return fs;

  ZAV_CO_TRY(auto site, state.store->get_profile(*profile_id));
  ZAV_LOG_INFO(kLogTarget, "{} was disconnected; reconnecting", site.name);
  ZAV_CO_TRY(RemoteFsPtr fresh, co_await connect_site_noting(state, site));
  {
    ZAV_CO_TRY(auto guard, co_await lock_sessions(*state.sessions));
    auto it = state.sessions->map.find(session_id);
    if (it != state.sessions->map.end()) it->second.fs = fresh;
  }
  co_return fresh;
}

Task<Result<std::optional<std::string>>> require_site_access(AppState& state, std::string session_id,
                                                             AccessLevel level) {
  std::optional<std::string> profile_id;
  {
    ZAV_CO_TRY(auto guard, co_await lock_sessions(*state.sessions));
    auto it = state.sessions->map.find(session_id);
    if (it != state.sessions->map.end()) profile_id = it->second.profile_id;
  }
  if (profile_id) ZAV_CO_TRY_VOID(check_site_access(state.org.get(), *profile_id, level));
  co_return profile_id;
}

// Every connection the page asks for goes through here, so a host's refused key is noted as the
// one it presented (the only key trust_host_key will store for it).
Task<Result<RemoteFsPtr>> connect_site_noting(AppState& state, Profile site) {
  auto made = co_await state.connector->connect_site(std::move(site));
  if (!made) note_presented_key(made.error());
  co_return made;
}

Task<Result<std::optional<SessionInfo>>> live_site_session(AppState& state, std::string profile_id) {
  ZAV_CO_TRY(auto guard, co_await lock_sessions(*state.sessions));
  for (const auto& [id, session] : state.sessions->map)
    if (session.profile_id == profile_id && session.fs->is_connected())
      co_return std::optional<SessionInfo>{SessionInfo{session.home, session.profile_id, session.fs}};
  co_return std::optional<SessionInfo>{};
}

Task<Result<SessionInfo>> session_info(AppState& state, std::string session_id) {
  ZAV_CO_TRY(auto guard, co_await lock_sessions(*state.sessions));
  auto it = state.sessions->map.find(session_id);
  if (it == state.sessions->map.end()) co_return fail(not_connected());
  co_return SessionInfo{it->second.home, it->second.profile_id, it->second.fs};
}

Task<Result<Connected>> connect(AppState& state, ConnectArgs args) {
  ZAV_CO_TRY(auto site, state.store->get_profile(args.profile_id));
  ZAV_CO_TRY_VOID(check_site_access(state.org.get(), site.id, AccessLevel::Read));

  // A typed secret is used at once in place of whatever the run kept; it is written to the
  // credential store only once the login worked, and a refused one gives back what was kept before.
  const std::string key = profile_secret_key(site.id);
  const bool typed = args.secret && !args.secret->empty();
  std::optional<std::string> kept_before;
  if (typed) {
    kept_before = state.secrets->session_get(key);
    state.secrets->remember(key, *args.secret);
  }
  auto connected = co_await connect_site_noting(state, site);
  if (!connected) {
    // The log masks secrets, so the server's words can go in whole.
    ZAV_LOG_WARN(kLogTarget, "connecting to {} failed: {}", site.name, connected.error().message());
    if (typed) {
      if (kept_before)
        state.secrets->remember(key, *kept_before);
      else
        state.secrets->forget(key);
    }
    co_return fail(connected.error());
  }
  RemoteFsPtr fs = std::move(*connected);
  if (typed && args.remember && !site.auth.is(AuthMode::Kind::Ask))
    ZAV_CO_TRY_VOID(co_await state.secrets->set_async(key, *args.secret));

  const bool has_start = site.remote_path && !text::is_blank(*site.remote_path);
  std::string home;
  if (has_start) {
    ZAV_CO_TRY(home, normalize_remote_path(*site.remote_path));
  } else {
    ZAV_CO_TRY(home, co_await fs->home());
  }

  Connected answer{new_uuid(), home, fs->label(), SessionFeatures{.exec = fs->features().exec}};
  {
    ZAV_CO_TRY(auto guard, co_await lock_sessions(*state.sessions));
    state.sessions->map.insert_or_assign(answer.session_id, Session{home, site.id, fs});
  }

  if (site.keep_deleted_days > 0) {
    // The tidy-up works from the normalised start folder, like every other use of the base.
    auto location = site_versions_folder(*fs, site, home);
    if (location) {
      const asio::any_io_executor executor = co_await asio::this_coro::executor;
      asio::co_spawn(executor, tidy_safe_net(fs, std::move(*location)), asio::detached);
    } else {
      ZAV_LOG_DEBUG(kLogTarget, "safety net: tidy-up skipped: {}", location.error().message());
    }
  }
  co_return answer;
}

Task<Result<std::string>> test_connection(AppState& state, TestConnectionArgs args) {
  Profile site = std::move(args.profile);
  ZAV_CO_TRY_VOID(validate_profile(site));
  // The organisation's sites carry the organisation's credentials: never to a host the page names.
  if (site.managed || site.id.starts_with("org:") || site.id.starts_with("device:"))
    co_return fail(CoreError::invalid("sites of your organisation cannot be tested here"));

  const bool typed = args.secret && !args.secret->empty();
  ZAV_CO_TRY(site.id, co_await lend_test_secrets(state, site, typed));
  if (typed) state.secrets->remember(profile_secret_key(site.id), *args.secret);

  const auto started = std::chrono::steady_clock::now();
  auto connected = co_await connect_site_noting(state, site);
  Result<std::string> home = fail(CoreError::cancelled());
  Result<std::vector<Entry>> listed = fail(CoreError::cancelled());
  if (connected) {
    home = co_await (*connected)->home();
    if (home) listed = co_await (*connected)->list(*home);
    if (listed) (void)co_await (*connected)->close();
  }
  forget_test_secrets(*state.secrets, site.id);  // the test's own keys: nothing else uses them
  if (!connected) co_return fail(connected.error());
  if (!home) co_return fail(home.error());
  if (!listed) co_return fail(listed.error());
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
          .count();
  co_return fmt::format("Connected to {} in {} ms. {} lists {} entries.", (*connected)->label(), ms, *home,
                        listed->size());
}

Task<Status> disconnect(AppState& state, SessionIdArgs args) {
  std::optional<Session> removed;
  {
    ZAV_CO_TRY(auto guard, co_await lock_sessions(*state.sessions));
    auto it = state.sessions->map.find(args.session_id);
    if (it == state.sessions->map.end()) co_return Status{};
    removed = std::move(it->second);
    state.sessions->map.erase(it);
  }
  // Closed after unlocking: a slow server never holds up the other sessions' lookups.
  (void)co_await removed->fs->close();
  ZAV_LOG_INFO(kLogTarget, "disconnected {}", removed->fs->label());
  co_return Status{};
}

}  // namespace zav::desktop
