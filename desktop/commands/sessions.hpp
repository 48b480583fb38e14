// Sessions: the commands that open and close them (connect, test_connection, disconnect) and the two
// steps every remote command runs before it touches a site: `require_site_access` (changes only) and
// `lookup_session`, which hands out the session's backend, connected again first when its
// connection dropped.
//
// A session keeps no secret: connect keeps the typed one for the run (or in the credential store
// once the login worked), and a reconnect reads it back through the connector.
// test_connection never lends a saved site's secrets to a site the page describes differently, and
// never keeps a typed secret under a saved site's key.
// Threads: tasks on the runtime. The session map's lock is held only to find, insert, replace or
// remove an entry, except in disconnect, which closes the backend it removed after unlocking.
#pragma once

#include <optional>
#include <string>

#include "core/async/task.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/json/store_records.hpp"
#include "desktop/commands/page_types.hpp"
#include "desktop/commands/state_params.hpp"
#include "desktop/org/site_access.hpp"

namespace zav::desktop {

// The session's backend (a reference of the caller's own), reconnected from its saved site when the
// connection dropped; CoreError::Connection "this session is no longer connected" for an unknown id.
Task<Result<RemoteFsPtr>> lookup_session(AppState& state, std::string session_id);

// The session's site id (none for an unknown session or one without a site), or the organisation's
// refusal of a change that needs `level`.
Task<Result<std::optional<std::string>>> require_site_access(AppState& state, std::string session_id,
                                                             AccessLevel level);

// A copy of the session's entry (its backend as it is, never reconnected), or the not-connected error.
struct SessionInfo {
  std::string home;
  std::optional<std::string> profile_id;
  RemoteFsPtr fs;
};
Task<Result<SessionInfo>> session_info(AppState& state, std::string session_id);

// The first session of the saved site (in the map's order) whose connection is up; none without one.
Task<Result<std::optional<SessionInfo>>> live_site_session(AppState& state, std::string profile_id);

// A new connection to a saved site, outside the session map; a host key it was refused is noted as
// the one that host presented (the only one trust_host_key stores).
Task<Result<RemoteFsPtr>> connect_site_noting(AppState& state, Profile site);

struct SessionIdArgs {
  std::string session_id;
};
struct ConnectArgs {
  std::string profile_id;
  std::optional<std::string> secret;
  bool remember = false;
};
// What the page may offer on a session, from the connection's `FsFeatures` (never its protocol).
struct SessionFeatures {
  bool exec = false;  // commands run on the server: server archives, terminals
};
struct Connected {
  std::string session_id;
  std::string home;
  std::string label;
  SessionFeatures features;
};
struct TestConnectionArgs {
  Profile profile;
  std::optional<std::string> secret;
};

Task<Result<Connected>> connect(AppState& state, ConnectArgs args);
Task<Result<std::string>> test_connection(AppState& state, TestConnectionArgs args);
Task<Status> disconnect(AppState& state, SessionIdArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::SessionIdArgs> {
  static constexpr std::string_view name = "SessionIdArgs";
  static auto fields() { return std::tuple{field("sessionId", &zav::desktop::SessionIdArgs::session_id)}; }
};
template <>
struct zav::json::Record<zav::desktop::ConnectArgs> {
  static constexpr std::string_view name = "ConnectArgs";
  static auto fields() {
    using A = zav::desktop::ConnectArgs;
    return std::tuple{field("profileId", &A::profile_id), field("secret", &A::secret),
                      field("remember", &A::remember)};
  }
};
template <>
struct zav::json::Record<zav::desktop::SessionFeatures> {
  static constexpr std::string_view name = "SessionFeatures";
  static auto fields() { return std::tuple{field("exec", &zav::desktop::SessionFeatures::exec)}; }
};
template <>
struct zav::json::Record<zav::desktop::Connected> {
  static constexpr std::string_view name = "Connected";
  static auto fields() {
    using C = zav::desktop::Connected;
    return std::tuple{field("session_id", &C::session_id), field("home", &C::home), field("label", &C::label),
                      field("features", &C::features)};
  }
};
template <>
struct zav::json::Record<zav::desktop::TestConnectionArgs> {
  static constexpr std::string_view name = "TestConnectionArgs";
  static auto fields() {
    using A = zav::desktop::TestConnectionArgs;
    return std::tuple{field("profile", &A::profile), field("secret", &A::secret)};
  }
};
