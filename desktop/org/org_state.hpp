// The organisation state: what the program knows of the user's organisation server for this run.
// Built once at set-up with its HTTP client (20 s per request, user agent "ZAV-Courier/0.3.7") and
// nothing signed in; held by AppState, the connector (as its OrgConnectorHooks) and the engine-event
// relay (as the target of activity reports).
//
// Parts, each under a lock of its own, held for one copy or change, never two at once, never across
// an await: the session (server, token, device id, configuration, user record, blocked reason,
// assistants, access levels, department sites), the queue of activity reports waiting for upload,
// the cancellation token of the session's background tasks, and the application handle. Until the
// handle is set (by the sign-in restore at start) no event goes out and nothing is uploaded.
// The token is a secret: it lives here and in the credential store ("org:session") only, goes out
// only in an Authorization header and is never logged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/cancel.hpp"
#include "core/connector/org_hooks.hpp"
#include "core/json/value.hpp"
#include "core/net/http_client.hpp"
#include "desktop/app/app.hpp"
#include "desktop/org/access_level.hpp"
#include "desktop/org/org_clock.hpp"

namespace zav::desktop {

inline constexpr std::string_view kOrgSitePrefix = "org:";
// The user's own computers, saved as managed sites by the refresh.
inline constexpr std::string_view kDeviceSitePrefix = "device:";

// The file in the application data folder that keeps waiting reports across a restart.
inline constexpr std::string_view kActivityFileName = "org-activity.json";

// Reports waiting beyond this many drop the oldest (one warning until the queue empties again).
inline constexpr std::size_t kMaxPendingActivity = 5000;

// One activity report: what happened to which path of a department site.
struct ActivityReport {
  std::string site_id;  // with its "org:" prefix (the upload sends the id without it)
  std::string action;
  std::string path;
  std::optional<std::string> details;
  std::optional<std::uint64_t> size;
  std::optional<std::string> digest;
  bool operator==(const ActivityReport&) const = default;
};

// The session fields, copied out or changed in one step.
struct OrgSession {
  std::optional<std::string> server_url;  // no trailing "/"; kept when the session is cleared
  std::optional<std::string> token;
  std::optional<std::string> device_id;
  std::optional<json::Value> config;  // kept when the session is cleared
  std::optional<json::Value> me;
  std::optional<std::string> blocked;
  std::vector<json::Value> ai;  // kept when the session is cleared
  std::map<std::string, AccessLevel, std::less<>> levels;
  std::vector<json::Value> sites;
};

// True when the id begins with exactly "org:" (case-sensitive).
bool is_org_site(std::string_view site_id);

// The record a report goes out as, keys in ascending order: action, at, details, digest, path,
// site_id (without "org:"), size.
json::Value activity_record(const ActivityReport& report, std::int64_t at);

// What remote access and the connector hooks take of a signed-in session.
struct OrgSessionInfo {
  std::string server_url;
  std::string token;
  std::optional<std::string> device_id;
};

class OrgState final : public OrgConnectorHooks, public std::enable_shared_from_this<OrgState> {
 public:
  // Fails only when the HTTP client cannot be built. `extra_ca_file`: a CA trusted beside the
  // system's (tests serve the organisation from a test CA).
  static Result<std::shared_ptr<OrgState>> create(asio::any_io_executor executor,
                                                  std::optional<std::string> extra_ca_file = std::nullopt);
  explicit OrgState(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

  const std::shared_ptr<HttpClient>& client() const { return client_; }
  // The CA trusted beside the system's, for the organisation's other connections (WebSockets).
  const std::optional<std::string>& extra_ca_file() const { return extra_ca_file_; }

  // Session fields.
  OrgSession session() const;
  void change_session(const std::function<void(OrgSession&)>& change);
  std::optional<std::string> token() const;
  void set_session(std::optional<std::string> server_url, std::optional<std::string> token);
  std::optional<AccessLevel> level(std::string_view site_id) const;

  // The handle the organisation's tasks use (set by the sign-in restore); none once the
  // application has gone.
  void set_app(App app);
  std::optional<App> app() const;

  // Replaces the background tasks' token (cancelling the one it replaces); none just cancels.
  void replace_tasks(std::optional<CancellationToken> token);

  // Queues a report for an "org:" site while signed in and starts the upload when the handle is
  // known; otherwise nothing. Never waits or fails.
  void report_activity(ActivityReport report);
  // The records waiting, oldest first.
  std::vector<json::Value> pending_activity() const;
  // Takes every waiting record, leaving none.
  std::vector<json::Value> take_activity();
  // Puts records back at the end of the queue (a failed upload), within the bound.
  void keep_activity(std::vector<json::Value> records);
  void clear_activity();
  // The file that keeps waiting reports across a restart (set by the restore); none: memory only.
  void set_activity_file(std::filesystem::path file);
  // Writes the waiting records (and `in_flight`, being sent) to that file; errors are logged.
  void save_activity(const std::vector<json::Value>& in_flight) const;
  // Reads that file into the queue (after whatever waits already).
  void load_activity();
  // Claims the one upload task; false while another runs. end_upload gives the claim back.
  bool begin_upload();
  void end_upload();

  // OrgConnectorHooks. site_credentials: an "org:" site's login from the cache (under 600 s old)
  // or from POST /sites/{id}/credentials (its "level" recorded); device_endpoint: a "device:"
  // site's call endpoint on the server and the session's token (nothing sent).
  Task<Result<std::optional<OrgSiteCredentials>>> site_credentials(Profile site) override;
  Task<Result<DeviceEndpoint>> device_endpoint(Profile site) override;
  // Empties the site-credentials cache (every refresh), so the next connection asks again.
  void clear_site_credentials();

  // The clock of the session's tasks and of the cache (the system's unless a test sets another
  // before anything runs).
  std::shared_ptr<const OrgClock> clock() const;
  void set_clock(std::shared_ptr<const OrgClock> clock);

 private:
  void append_bounded(std::vector<json::Value> records);  // under activity_mutex_

  std::shared_ptr<HttpClient> client_;
  std::optional<std::string> extra_ca_file_;

  mutable std::mutex session_mutex_;
  OrgSession session_;

  mutable std::mutex activity_mutex_;
  std::vector<json::Value> pending_activity_;
  bool dropped_warned_ = false;
  bool uploading_ = false;
  std::optional<std::filesystem::path> activity_file_;

  mutable std::mutex tasks_mutex_;
  std::optional<CancellationToken> tasks_;

  mutable std::mutex app_mutex_;
  App::Weak app_;  // the application holds this state

  struct CachedCredentials {
    OrgSiteCredentials login;
    OrgClock::Instant fetched;
  };
  mutable std::mutex credentials_mutex_;
  std::map<std::string, CachedCredentials, std::less<>> site_credentials_;

  mutable std::mutex clock_mutex_;
  std::shared_ptr<const OrgClock> clock_ = system_org_clock();
};

// Copies of the server, token and device id, only while the server, the token and the user record
// are all held; else none.
std::optional<OrgSessionInfo> org_session_info(const OrgState& org);

}  // namespace zav::desktop
