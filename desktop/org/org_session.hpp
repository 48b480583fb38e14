// The organisation session's life: the "org" event, clearing a session, the lock-out after a block
// or a refused token, turning a sign-in reply into a session, the session's background tasks,
// signing out, and the restore at start-up. Every function here may run on any worker; none holds
// a lock of OrgState across an await.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/json/value.hpp"
#include "desktop/app/app.hpp"

namespace zav {
class Store;
class Secrets;
}  // namespace zav

namespace zav::desktop {

class OrgState;

// The server used when the settings name none: a setting of the build, none in this one.
inline constexpr std::string_view kDefaultOrgServer = "";

// The payload of the event "org", tagged by "type".
struct OrgEvent {
  enum class Type { Blocked, Sites, Session, Message } type = Type::Session;
  std::string reason;   // blocked only
  json::Value message;  // message only
};
std::string org_event_json(const OrgEvent& event);

// Sends "org" to every window; dropped until the application handle is known.
void emit_org_event(const OrgState& org, const OrgEvent& event);

// Forgets the session: the tasks' token cancelled, "org:session" deleted, managed sites deleted
// (with tombstones), waiting reports dropped, token, device id, user, levels and sites emptied and
// `blocked` set. The server address, its configuration and the assistants are kept.
Task<void> clear_org_session(OrgState& org, Secrets& secrets, Store& store,
                             std::optional<std::string> blocked);

// Ends the session after a block or a refused token: cleared, department sessions closed,
// department transfers cancelled, a warning logged, the event "blocked" sent. Nothing before the
// application handle is known.
Task<void> org_lock_out(OrgState& org, std::string reason);

// Makes a sign-in reply ({"token": text, "device": {"id": text}}) the session: the token stored
// first, then set, the refresh run, the tasks started, the event "session" sent.
Task<Status> apply_sign_in(OrgState& org, Secrets& secrets, Store& store, json::Value reply);

// (Re)starts the session's background tasks under a new token; nothing without the handle.
void start_org_tasks(OrgState& org);

// POST /auth/logout (its outcome ignored), then clear_org_session and the event "session".
Task<void> sign_out_org(OrgState& org, Secrets& secrets, Store& store);

// The start-up task: handle stored, server and token read back, configuration asked for, the
// refresh run (offline levels from the saved department sites when the server is unreachable),
// the tasks started, waiting reports of the last run read back.
Task<void> restore_org_session_task(App app, std::shared_ptr<OrgState> org, std::shared_ptr<Store> store,
                                    std::shared_ptr<Secrets> secrets);

// The name this computer introduces itself by: COMPUTERNAME, else HOSTNAME, else the host name,
// as "{name} (Linux PC)"; "Linux PC" alone for an empty name or an IP address.
std::string local_device_name();

}  // namespace zav::desktop
