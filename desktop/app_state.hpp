// AppState: the one object through which commands, window handlers and background tasks reach the
// back end's shared services. The set-up step builds it once, after the engine has started, and
// registers it as managed state (App::try_state<AppState>()); it is never replaced or removed.
//
//   store      the database (one SQLite connection behind its own mutex)
//   secrets    the secret lookup: secrets remembered for this run, then the credential store
//   connector  turns a saved site into a connected backend (the engine's connector too)
//   engine     the transfer engine, already started
//   logs       the log store the logging chain writes into (get_logs / clear_logs)
//   org        the organisation state (the connector's hooks, the relay's activity reports)
//   sessions   the user's open sessions by session id, behind an asynchronous mutex
//
// The login prompter is not a field: it is its own managed state, AuthPrompts
// (desktop/prompter/auth_prompts.hpp), which the command auth_prompt_answer looks up.
// Threads: the fields are set once and never assigned again, so reading them needs no lock; each
// object guards its own contents. Hold the session map's lock only for a lookup, insert or removal
// (take a copy of the session's fs and release the lock before using it).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/mutex.hpp"
#include "core/fs/remote_fs.hpp"

namespace zav {
class Store;
class Secrets;
class Connector;
class Engine;
}  // namespace zav

namespace zav::desktop {

class LogStore;
class OrgState;

// One open connection to a saved site.
struct Session {
  std::string home;                       // the start folder, as connect worked it out
  std::optional<std::string> profile_id;  // the saved site it was opened from
  RemoteFsPtr fs;                         // the connected backend; replaced after a reconnect
};

// Session id (a random UUID) → session. Lock `mutex` (co_await sessions.mutex.lock()) around every
// access of `map`; never hold it across a backend operation.
struct SessionMap {
  AsyncMutex mutex;
  std::map<std::string, Session, std::less<>> map;
};

struct AppState {
  std::shared_ptr<Store> store;
  std::shared_ptr<Secrets> secrets;
  std::shared_ptr<Connector> connector;
  std::shared_ptr<Engine> engine;
  std::shared_ptr<LogStore> logs;
  std::shared_ptr<OrgState> org;
  std::shared_ptr<SessionMap> sessions = std::make_shared<SessionMap>();
};

}  // namespace zav::desktop
