#include "core/engine/connection_leases.hpp"

#include "core/async/with_cancel.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/job_keys.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace zav {

namespace {

constexpr std::string_view kTarget = "zav_core::engine";

Task<Result<JobConnection>> connect_new(SiteConnector& connector, std::string site_id, std::string key) {
  auto connected = co_await connector.connect(std::move(site_id), SiteConnector::Prompting::Allowed);
  if (!connected) co_return fail(std::move(connected.error()));
  co_return JobConnection{std::move(*connected), std::move(key)};
}

Task<Status> answered(std::shared_ptr<WarmUps::Waiter> waiter) {
  ErrorCode ec;
  co_await waiter->woken.wait(asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail(CoreError::cancelled());
  co_return Status{};
}

}  // namespace

Task<Result<JobConnection>> ConnectionLeases::acquire(std::string site_id, CancellationToken token) {
  if (token.is_cancelled()) co_return fail(CoreError::cancelled());
  std::string key;
  // The site as the scheduler's last look at outside commits left it: no statement per job.
  if (auto site = engine_.store_->seen_profile(site_id)) key = connection_key(**site);
  auto taken = pool_.take(site_id, key, engine_.clock_->steady_now());
  engine_.spawn_closing(std::move(taken.close));
  // A pooled connection needs no wait, so no race against the token: that would cost a trip
  // through the runtime's queue.
  if (taken.connection) co_return JobConnection{std::move(taken.connection), std::move(key)};
  // While warm-ups of the site are on their way, a connection of its own could be one more than the
  // site's limit lets: the job waits for one of them instead (warm_ups.hpp).
  auto joined = warm_ups_.join(site_id, key, engine_.clock_->steady_now());
  engine_.spawn_closing(std::move(joined.taken.close));
  if (joined.taken.connection) co_return JobConnection{std::move(joined.taken.connection), std::move(key)};
  if (joined.waiter) {
    auto waited = co_await with_cancel(token, answered(joined.waiter));
    RemoteFsPtr landed = warm_ups_.leave(site_id, key, *joined.waiter);
    if (!waited) {
      co_await release(site_id, key, std::move(landed), true);
      co_return fail(std::move(waited.error()));
    }
    if (landed) co_return JobConnection{std::move(landed), std::move(key)};
  }
  co_return co_await with_cancel(std::move(token),
                                 connect_new(*engine_.connector_, std::move(site_id), std::move(key)));
}

Task<void> ConnectionLeases::release(std::string site_id, std::string key, RemoteFsPtr connection,
                                     bool reusable) {
  if (!connection) co_return;
  if (reusable && !engine_.shutdown_.is_cancelled())
    connection =
        pool_.give_back(site_id, std::move(key), std::move(connection), engine_.clock_->steady_now());
  if (connection) (void)co_await connection->close();
}

void ConnectionLeases::warm_up(const TransferJob& folder, std::size_t files) {
  // Before start nothing would run the warm-ups, and their waiters would wait for good.
  if (files < 2 || engine_.shutdown_.is_cancelled() || !engine_.scheduler_running()) return;
  auto settings = engine_.store_->seen_settings();
  if (!settings) return;
  const auto limit = static_cast<std::size_t>(std::min(settings->maxPerServer, settings->maxConcurrent));
  const std::vector<std::string> sites = server_keys(folder);
  for (auto s = sites.begin(); s != sites.end(); ++s) {
    if (std::find(sites.begin(), s, *s) != s) continue;  // a copy within one site: counted once
    auto site = engine_.store_->seen_profile(*s);
    if (!site) continue;
    const std::string key = connection_key(**site);
    // A copy within one site holds two of its connections, and each child needs two.
    const auto own = static_cast<std::size_t>(std::count(sites.begin(), sites.end(), *s));
    const std::size_t n = engine_.scheduler_.with_site_slots(*s, [&](std::size_t held) {
      // The folder's own connections go to its first child; the other jobs' stay theirs.
      const std::size_t in_use = std::max(held, own);
      return warm_ups_.begin(*s, key, (files - 1) * own, limit > in_use ? limit - in_use : 0);
    });
    for (std::size_t i = 0; i < n; ++i)
      spawn_warm_up(*s, key);
  }
}

void ConnectionLeases::spawn_warm_up(std::string site_id, std::string key) {
  // The engine kept alive keeps these leases alive.
  engine_.spawn([](std::shared_ptr<Engine> self, ConnectionLeases& leases, std::string site_id,
                   std::string key) -> Task<void> {
    std::string id = site_id;
    auto connected = co_await with_cancel(
        self->shutdown_, self->connector_->connect(std::move(id), SiteConnector::Prompting::Never));
    RemoteFsPtr fs;
    if (connected)
      fs = std::move(*connected);
    else
      ZAV_LOG_DEBUG(kTarget, "warm-up connection to site {} not made: {}", site_id,
                    connected.error().message());
    // After shut-down the pool keeps nothing: the connection comes back here to be closed.
    RemoteFsPtr left = leases.warm_ups_.land(site_id, key, std::move(fs), self->clock_->steady_now());
    if (left) (void)co_await left->close();
  }(engine_.shared_from_this(), *this, std::move(site_id), std::move(key)));
}

}  // namespace zav
