#include "desktop/org/org_state.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "core/json/json.hpp"
#include "core/log/logger.hpp"
#include "core/net/http_helpers.hpp"
#include "desktop/org/org_activity.hpp"
#include "desktop/org/org_request.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::org";

// A department site's login is asked for again once it is this old.
constexpr std::chrono::seconds kCredentialsFresh{600};

// Writes `text` to `file` whole or not at all: a private file beside it, synced, then renamed.
Status write_private_file(const std::filesystem::path& file, std::string_view text) {
  std::filesystem::path staged = file;
  staged += ".part";
  const int fd = ::open(staged.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return fail(CoreError::from_errno(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int err = errno;
      ::close(fd);
      return fail(CoreError::from_errno(err));
    }
    done += static_cast<std::size_t>(n);
  }
  const bool synced = ::fsync(fd) == 0;
  const int err = errno;
  ::close(fd);
  if (!synced) return fail(CoreError::from_errno(err));
  if (::rename(staged.c_str(), file.c_str()) != 0) return fail(CoreError::from_errno(errno));
  return {};
}

}  // namespace

bool is_org_site(std::string_view site_id) {
  return site_id.starts_with(kOrgSitePrefix);
}

json::Value activity_record(const ActivityReport& report, std::int64_t at) {
  const auto text_or_null = [](const std::optional<std::string>& t) {
    return t ? json::Value(*t) : json::Value();
  };
  json::Value record = json::Value::object();
  record.set("action", report.action);
  record.set("at", at);
  record.set("details", text_or_null(report.details));
  record.set("digest", text_or_null(report.digest));
  record.set("path", report.path);
  record.set(
      "site_id",
      std::string_view(report.site_id).substr(is_org_site(report.site_id) ? kOrgSitePrefix.size() : 0));
  record.set("size", report.size ? json::Value(*report.size) : json::Value());
  return record;
}

Result<std::shared_ptr<OrgState>> OrgState::create(asio::any_io_executor executor,
                                                   std::optional<std::string> extra_ca_file) {
  HttpClientOptions options;
  options.total_timeout = std::chrono::seconds(20);
  options.user_agent = std::string(kHttpUserAgent);
  options.extra_ca_file = extra_ca_file;
  ZAV_TRY(auto client, HttpClient::create(std::move(executor), std::move(options)));
  auto org = std::make_shared<OrgState>(std::move(client));
  org->extra_ca_file_ = std::move(extra_ca_file);
  return org;
}

std::optional<OrgSessionInfo> org_session_info(const OrgState& org) {
  const OrgSession s = org.session();
  if (!s.server_url || !s.token || !s.me) return std::nullopt;
  return OrgSessionInfo{*s.server_url, *s.token, s.device_id};
}

OrgSession OrgState::session() const {
  std::lock_guard lock(session_mutex_);
  return session_;
}

void OrgState::change_session(const std::function<void(OrgSession&)>& change) {
  std::lock_guard lock(session_mutex_);
  change(session_);
}

std::optional<std::string> OrgState::token() const {
  std::lock_guard lock(session_mutex_);
  return session_.token;
}

void OrgState::set_session(std::optional<std::string> server_url, std::optional<std::string> token) {
  std::lock_guard lock(session_mutex_);
  session_.server_url = std::move(server_url);
  session_.token = std::move(token);
}

std::optional<AccessLevel> OrgState::level(std::string_view site_id) const {
  std::lock_guard lock(session_mutex_);
  auto found = session_.levels.find(site_id);
  if (found == session_.levels.end()) return std::nullopt;
  return found->second;
}

void OrgState::set_app(App app) {
  std::lock_guard lock(app_mutex_);
  app_ = app.weak();
}

std::optional<App> OrgState::app() const {
  std::lock_guard lock(app_mutex_);
  App app = app_.lock();
  if (!app) return std::nullopt;
  return app;
}

void OrgState::replace_tasks(std::optional<CancellationToken> token) {
  std::optional<CancellationToken> old;
  {
    std::lock_guard lock(tasks_mutex_);
    old = std::exchange(tasks_, std::move(token));
  }
  if (old) old->cancel();
}

void OrgState::report_activity(ActivityReport report) {
  if (!is_org_site(report.site_id) || !token()) return;
  using namespace std::chrono;
  const std::int64_t now = duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
  {
    std::lock_guard lock(activity_mutex_);
    std::vector<json::Value> one;
    one.push_back(activity_record(report, now));
    append_bounded(std::move(one));
  }
  if (auto handle = app()) start_activity_upload(*handle, shared_from_this());
}

void OrgState::append_bounded(std::vector<json::Value> records) {
  for (json::Value& r : records)
    pending_activity_.push_back(std::move(r));
  if (pending_activity_.size() <= kMaxPendingActivity) return;
  const std::size_t drop = pending_activity_.size() - kMaxPendingActivity;
  pending_activity_.erase(pending_activity_.begin(),
                          pending_activity_.begin() + static_cast<std::ptrdiff_t>(drop));
  if (!dropped_warned_) {
    dropped_warned_ = true;
    ZAV_LOG_WARN(kLogTarget, "organisation: too many activity reports waiting; dropping the oldest");
  }
}

std::vector<json::Value> OrgState::pending_activity() const {
  std::lock_guard lock(activity_mutex_);
  return pending_activity_;
}

std::vector<json::Value> OrgState::take_activity() {
  std::lock_guard lock(activity_mutex_);
  dropped_warned_ = false;
  return std::exchange(pending_activity_, {});
}

void OrgState::keep_activity(std::vector<json::Value> records) {
  std::lock_guard lock(activity_mutex_);
  std::vector<json::Value> queued = std::exchange(pending_activity_, std::move(records));
  append_bounded(std::move(queued));
}

void OrgState::clear_activity() {
  std::optional<std::filesystem::path> file;
  {
    std::lock_guard lock(activity_mutex_);
    pending_activity_.clear();
    file = activity_file_;
  }
  if (file) {
    std::error_code ignored;
    std::filesystem::remove(*file, ignored);
  }
}

void OrgState::set_activity_file(std::filesystem::path file) {
  std::lock_guard lock(activity_mutex_);
  activity_file_ = std::move(file);
}

void OrgState::save_activity(const std::vector<json::Value>& in_flight) const {
  std::optional<std::filesystem::path> file;
  json::Value all = json::Value::array(in_flight);
  {
    std::lock_guard lock(activity_mutex_);
    file = activity_file_;
    for (const json::Value& r : pending_activity_)
      all.push_back(r);
  }
  if (!file) return;
  Status written;
  if (all.items().empty()) {
    std::error_code ec;
    std::filesystem::remove(*file, ec);
    if (ec) written = fail(CoreError::from_error_code(ec));
  } else {
    written = write_private_file(*file, json::write(all));
  }
  if (!written)
    ZAV_LOG_WARN(kLogTarget, "organisation: cannot keep the activity reports: {}", written.error().message());
}

void OrgState::load_activity() {
  std::optional<std::filesystem::path> file;
  {
    std::lock_guard lock(activity_mutex_);
    file = activity_file_;
  }
  if (!file) return;
  std::ifstream in(*file, std::ios::binary);
  if (!in) return;
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  auto read = json::read<std::vector<json::Value>>(text);
  if (!read) {
    ZAV_LOG_WARN(kLogTarget, "organisation: the kept activity reports do not read: {}",
                 read.error().message());
    return;
  }
  std::lock_guard lock(activity_mutex_);
  append_bounded(std::move(*read));
}

bool OrgState::begin_upload() {
  std::lock_guard lock(activity_mutex_);
  return !std::exchange(uploading_, true);
}

void OrgState::end_upload() {
  std::lock_guard lock(activity_mutex_);
  uploading_ = false;
}

Task<Result<std::optional<OrgSiteCredentials>>> OrgState::site_credentials(Profile site) {
  if (!is_org_site(site.id)) co_return fail(CoreError::invalid("not a department site"));
  const std::shared_ptr<const OrgClock> time = clock();
  {
    std::lock_guard lock(credentials_mutex_);
    if (auto cached = site_credentials_.find(site.id);
        cached != site_credentials_.end() && time->now() - cached->second.fetched < kCredentialsFresh)
      co_return cached->second.login;
  }
  if (!token()) co_return fail(CoreError::auth("sign in to your organisation to use this site"));
  const std::string path =
      "/sites/" + org_segment(std::string_view(site.id).substr(kOrgSitePrefix.size())) + "/credentials";
  ZAV_CO_TRY(const json::Value reply, co_await org_request(*this, "POST", path));
  OrgSiteCredentials login;
  if (reply.is_object()) {
    if (const json::Value* user = reply.find("username"); user && user->is_string())
      login.username = user->as_string();
    if (const json::Value* secret = reply.find("secret"); secret && secret->is_string())
      login.secret = secret->as_string();
    if (const json::Value* level = reply.find("level"); level && level->is_string()) {
      const std::string& text = level->as_string();
      if (text == "read" || text == "upload" || text == "full")
        change_session([&](OrgSession& s) { s.levels[site.id] = access_level_from_text(text); });
    }
  }
  {
    std::lock_guard lock(credentials_mutex_);
    site_credentials_.insert_or_assign(site.id, CachedCredentials{login, time->now()});
  }
  co_return login;
}

Task<Result<DeviceEndpoint>> OrgState::device_endpoint(Profile site) {
  if (!site.id.starts_with(kDeviceSitePrefix))
    co_return fail(CoreError::invalid("not one of your computers"));
  const std::optional<OrgSessionInfo> signed_in = org_session_info(*this);
  if (!signed_in) co_return fail(CoreError::auth("sign in to reach your computers"));
  std::string_view server = signed_in->server_url;
  while (server.ends_with('/'))
    server.remove_suffix(1);
  // The computer id goes in as one path piece, so no id can point the call elsewhere on the server.
  const std::string computer = org_segment(std::string_view(site.id).substr(kDeviceSitePrefix.size()));
  co_return DeviceEndpoint{std::string(server) + "/api/v1/remote/" + computer + "/call", signed_in->token};
}

void OrgState::clear_site_credentials() {
  std::lock_guard lock(credentials_mutex_);
  site_credentials_.clear();
}

std::shared_ptr<const OrgClock> OrgState::clock() const {
  std::lock_guard lock(clock_mutex_);
  return clock_;
}

void OrgState::set_clock(std::shared_ptr<const OrgClock> clock) {
  std::lock_guard lock(clock_mutex_);
  clock_ = std::move(clock);
}

}  // namespace zav::desktop
