// The organisation state: what the program knows of the user's organisation server for this run.
// Built once at set-up with its HTTP client (20 s per request, user agent "ZAV-Courier/0.3.7") and
// nothing signed in; held by AppState, the connector (as its OrgConnectorHooks) and the engine-event
// relay (as the target of activity reports).
//
// So far it holds the session fields, the queue of activity reports waiting for upload and the
// application handle; sign-in, refresh and upload come with the organisation commands. Until a user
// signs in every department site and device is refused by the hooks, and report_activity keeps
// nothing.
// Threads: any thread; the session fields, the activity queue and the handle have a lock each,
// held for one step, never two at once, never across an await.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/connector/org_hooks.hpp"
#include "core/net/http_client.hpp"
#include "desktop/app/app.hpp"

namespace zav::desktop {

inline constexpr std::string_view kOrgSitePrefix = "org:";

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

// A report waiting for upload, with the time it was made (Unix seconds).
struct PendingActivity {
  ActivityReport report;
  std::int64_t at = 0;
};

// True when the id begins with exactly "org:" (case-sensitive).
bool is_org_site(std::string_view site_id);

class OrgState final : public OrgConnectorHooks {
 public:
  // Fails only when the HTTP client cannot be built.
  static Result<std::shared_ptr<OrgState>> create(asio::any_io_executor executor);
  explicit OrgState(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

  const std::shared_ptr<HttpClient>& client() const { return client_; }

  // Session fields.
  std::optional<std::string> token() const;
  void set_session(std::optional<std::string> server_url, std::optional<std::string> token);

  // The handle the organisation's tasks use (set by the sign-in restore).
  void set_app(App app);
  std::optional<App> app() const;

  // Queues a report for an "org:" site while signed in; otherwise nothing. Never waits or fails.
  void report_activity(ActivityReport report);
  std::vector<PendingActivity> pending_activity() const;

  // OrgConnectorHooks.
  Task<Result<std::optional<OrgSiteCredentials>>> site_credentials(Profile site) override;
  Task<Result<DeviceEndpoint>> device_endpoint(Profile site) override;

 private:
  std::shared_ptr<HttpClient> client_;

  mutable std::mutex session_mutex_;
  std::optional<std::string> server_url_;
  std::optional<std::string> token_;

  mutable std::mutex activity_mutex_;
  std::vector<PendingActivity> pending_activity_;

  mutable std::mutex app_mutex_;
  std::optional<App> app_;
};

}  // namespace zav::desktop
