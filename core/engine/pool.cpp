// Connections for jobs: a pooled connection of the same site (fresh and made with the same
// settings, connection_pool.hpp) or a new one, given back for the next job.
#include "core/engine/engine.hpp"

#include "core/async/with_cancel.hpp"
#include "core/engine/job_keys.hpp"
#include "core/store/store.hpp"

namespace zav {

namespace {

Task<Result<JobConnection>> connect_new(SiteConnector& connector, std::string site_id, std::string key) {
  auto connected = co_await connector.connect(std::move(site_id), SiteConnector::Prompting::Allowed);
  if (!connected) co_return fail(std::move(connected.error()));
  co_return JobConnection{std::move(*connected), std::move(key)};
}

}  // namespace

Task<Result<JobConnection>> Engine::acquire_connection(std::string site_id, CancellationToken token) {
  if (token.is_cancelled()) co_return fail(CoreError::cancelled());
  std::string key;
  // The site as the scheduler's last look at outside commits left it: no statement per job.
  if (auto site = store_->seen_profile(site_id)) key = connection_key(**site);
  auto taken = pool_.take(site_id, key, clock_->steady_now());
  spawn_closing(std::move(taken.close));
  // A pooled connection needs no wait, so no race against the token: that would cost a trip
  // through the runtime's queue.
  if (taken.connection) co_return JobConnection{std::move(taken.connection), std::move(key)};
  co_return co_await with_cancel(std::move(token),
                                 connect_new(*connector_, std::move(site_id), std::move(key)));
}

Task<void> Engine::release_connection(std::string site_id, std::string key, RemoteFsPtr connection,
                                      bool reusable) {
  if (!connection) co_return;
  if (reusable && !shutdown_.is_cancelled())
    connection = pool_.give_back(site_id, std::move(key), std::move(connection), clock_->steady_now());
  if (connection) (void)co_await connection->close();
}

}  // namespace zav
