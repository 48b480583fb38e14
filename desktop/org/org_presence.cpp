/*
 * Builds a JSON picture of this computer's activity on department sites and sends it when it has
 * changed or grown old. A report joins two sources: the open sessions, read under their lock, and
 * the store's job list. The loop sleeps one tick, builds a report, compares it with the last one
 * the server accepted and sends or skips it. Only an accepted report becomes the new basis for
 * comparison.
 */
#include "desktop/org/org_presence.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <optional>

#include "core/enum_text.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/org/org_request.hpp"
#include "desktop/org/org_state.hpp"

namespace zav::desktop {
namespace {

constexpr std::chrono::seconds kTick{5};
constexpr std::chrono::seconds kRepeat{30};

std::string_view without_org_prefix(std::string_view id) {
  // The id must start with the prefix, as callers check with is_org_site; `substr` throws on an id
  // shorter than that.
  return id.substr(kOrgSitePrefix.size());
}

std::string_view last_component(std::string_view path) {
  const std::size_t cut = path.find_last_of("/\\");
  return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The job's entry, or none when it is not an unfinished file job on a department site.
std::optional<json::Value> presence_transfer(const TransferJob& job) {
  // Every other state is reported, so a job that is merely paused still shows.
  if (job.is_dir || job.state == JobState::Completed || job.state == JobState::Failed ||
      job.state == JobState::Cancelled)
    return std::nullopt;
  std::string_view site;
  std::string_view path = job.remote_path;
  // The destination is tested first, so a copy between two department sites is reported once, for
  // the site that receives it.
  if (job.direction == Direction::Copy && job.dest_profile_id && is_org_site(*job.dest_profile_id)) {
    site = *job.dest_profile_id;
    path = job.local_path;  // a copy's destination path
  } else if (is_org_site(job.profile_id)) {
    site = job.profile_id;
  } else {
    return std::nullopt;
  }
  // The name is the one at the destination, while "path" is the one on the site: a download of
  // "/srv/a.txt" saved as "b.txt" has the name "b.txt" and the path "/srv/a.txt".
  const std::string_view destination = job.direction == Direction::Upload ? job.remote_path : job.local_path;
  json::Value entry = json::Value::object();
  entry.set("site_id", without_org_prefix(site));
  entry.set("direction", to_text(job.direction));
  entry.set("state", to_text(job.state));
  entry.set("name", last_component(destination));
  entry.set("path", path);
  entry.set("bytes_done", job.bytes_done);
  entry.set("bytes_total", job.bytes_total ? json::Value(*job.bytes_total) : json::Value());
  return entry;
}

}  // namespace

Task<json::Value> presence_report(AppState& state) {
  json::Value connections = json::Value::array();
  {
    // With `as_tuple` a failed lock comes back as an error code instead of an exception; the
    // report then lists no connections. The guard's block ends before the store is read.
    auto locked = co_await state.sessions->mutex.lock(asio::as_tuple(asio::use_awaitable));
    if (!std::get<0>(locked)) {
      AsyncMutex::Guard guard = std::move(std::get<1>(locked));
      // One entry per session, so two sessions on the same site list its id twice.
      for (const auto& [id, session] : state.sessions->map)
        if (session.profile_id && is_org_site(*session.profile_id))
          connections.push_back(without_org_prefix(*session.profile_id));
    }
  }
  json::Value transfers = json::Value::array();
  if (auto jobs = state.store->list_jobs())
    for (const TransferJob& job : *jobs)
      if (auto entry = presence_transfer(job)) transfers.push_back(std::move(*entry));
  json::Value report = json::Value::object();
  report.set("connections", std::move(connections));
  report.set("transfers", std::move(transfers));
  co_return report;
}

Task<void> run_presence(std::shared_ptr<AppState> state, CancellationToken token) {
  OrgState& org = *state->org;
  const std::shared_ptr<const OrgClock> clock = org.clock();
  std::optional<json::Value> last;
  OrgClock::Instant sent_at = clock->now() - std::chrono::seconds(60);
  for (;;) {
    // A cancelled task asks for no further wait.
    if (token.is_cancelled()) co_return;
    Status waited = co_await clock->sleep(kTick, token);
    if (!waited || token.is_cancelled()) co_return;
    if (!org.token()) co_return;
    json::Value report = co_await presence_report(*state);
    // The byte counts are part of the comparison, so a transfer that moves is reported on every
    // tick. The first report has nothing to match and is sent at once.
    if (last && *last == report && clock->now() - sent_at < kRepeat) continue;
    // A copy, because `report` is still needed as the new `last` once the server has accepted it.
    std::optional<json::Value> body = report;
    Result<json::Value> put = co_await org_request(org, "PUT", "/presence", std::move(body));
    if (put) {
      // After a connection error neither value changes, so a report that still differs is tried
      // again on the next tick.
      last = std::move(report);
      sent_at = clock->now();
    } else if (!put.error().is(CoreError::Kind::Connection)) {
      co_return;
    }
  }
}

}  // namespace zav::desktop
