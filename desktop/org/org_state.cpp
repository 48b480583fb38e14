#include "desktop/org/org_state.hpp"

#include <chrono>

#include "core/net/http_helpers.hpp"

namespace zav::desktop {

bool is_org_site(std::string_view site_id) {
  return site_id.starts_with(kOrgSitePrefix);
}

Result<std::shared_ptr<OrgState>> OrgState::create(asio::any_io_executor executor) {
  HttpClientOptions options;
  options.total_timeout = std::chrono::seconds(20);
  options.user_agent = std::string(kHttpUserAgent);
  ZAV_TRY(auto client, HttpClient::create(std::move(executor), std::move(options)));
  return std::make_shared<OrgState>(std::move(client));
}

std::optional<std::string> OrgState::token() const {
  std::lock_guard lock(session_mutex_);
  return token_;
}

void OrgState::set_session(std::optional<std::string> server_url, std::optional<std::string> token) {
  std::lock_guard lock(session_mutex_);
  server_url_ = std::move(server_url);
  token_ = std::move(token);
}

void OrgState::set_app(App app) {
  std::lock_guard lock(app_mutex_);
  app_ = std::move(app);
}

std::optional<App> OrgState::app() const {
  std::lock_guard lock(app_mutex_);
  return app_;
}

void OrgState::report_activity(ActivityReport report) {
  if (!is_org_site(report.site_id) || !token()) return;
  using namespace std::chrono;
  PendingActivity pending{std::move(report),
                          duration_cast<seconds>(system_clock::now().time_since_epoch()).count()};
  std::lock_guard lock(activity_mutex_);
  pending_activity_.push_back(std::move(pending));
  // The upload of waiting reports comes with the organisation commands.
}

std::vector<PendingActivity> OrgState::pending_activity() const {
  std::lock_guard lock(activity_mutex_);
  return pending_activity_;
}

Task<Result<std::optional<OrgSiteCredentials>>> OrgState::site_credentials(Profile site) {
  if (!is_org_site(site.id)) co_return fail(CoreError::invalid("not a department site"));
  // The credentials request to the server comes with the organisation sign-in; until then no
  // session can exist, so every department site is refused as signed out.
  co_return fail(CoreError::auth("sign in to your organisation to use this site"));
}

Task<Result<DeviceEndpoint>> OrgState::device_endpoint(Profile site) {
  if (!site.id.starts_with("device:")) co_return fail(CoreError::invalid("not one of your computers"));
  co_return fail(CoreError::auth("sign in to reach your computers"));
}

}  // namespace zav::desktop
