// Connections for jobs: taking a pooled connection of the same site (fresh and made with the same
// settings) or connecting anew, and giving it back for the next job.
#include "core/engine/engine.hpp"

#include "core/engine/job_keys.hpp"
#include "core/store/store.hpp"

namespace zav {

namespace {

constexpr auto kIdleLimit = std::chrono::seconds(20);
constexpr std::size_t kMaxIdlePerSite = 32;

bool fresh(EngineClock::Instant now, EngineClock::Instant since) {
  return now < since || now - since < kIdleLimit;  // a clock that went backwards: no time passed
}

Task<void> close_all(std::vector<RemoteFsPtr> list) {
  for (auto& c : list)
    (void)co_await c->close();
}

}  // namespace

Task<Result<JobConnection>> Engine::acquire_connection(std::string site_id) {
  std::string key;
  if (auto site = store_->get_profile(site_id)) key = connection_key(*site);
  std::optional<RemoteFsPtr> found;
  std::vector<RemoteFsPtr> to_close;
  {
    const auto now = clock_->steady_now();
    std::lock_guard lock(pool_mutex_);
    auto it = pool_.find(site_id);
    if (it != pool_.end()) {
      auto& list = it->second;
      while (!list.empty() && !found) {
        PooledConnection last = std::move(list.back());
        list.pop_back();
        if (!key.empty() && last.key == key && fresh(now, last.idle_since)) {
          found = std::move(last.connection);
        } else {
          to_close.push_back(std::move(last.connection));
        }
      }
      if (list.empty()) pool_.erase(it);
    }
  }
  co_await close_all(std::move(to_close));
  if (found) co_return JobConnection{std::move(*found), std::move(key)};
  auto connected = co_await connector_->connect(site_id, SiteConnector::Prompting::Allowed);
  if (!connected) co_return fail(std::move(connected.error()));
  co_return JobConnection{std::move(*connected), std::move(key)};
}

Task<void> Engine::release_connection(std::string site_id, std::string key, RemoteFsPtr connection,
                                      bool reusable) {
  if (!connection) co_return;
  if (reusable && !key.empty() && !shutdown_.is_cancelled()) {
    const auto now = clock_->steady_now();
    std::lock_guard lock(pool_mutex_);
    // Checked again under the lock: shut-down empties the pool under it, so nothing is left behind.
    if (!shutdown_.is_cancelled()) {
      auto& list = pool_[site_id];
      std::erase_if(list, [&](const PooledConnection& p) { return !fresh(now, p.idle_since); });
      if (list.size() < kMaxIdlePerSite) {
        list.push_back({std::move(key), now, std::move(connection)});
        co_return;
      }
    }
  }
  (void)co_await connection->close();
}

}  // namespace zav
