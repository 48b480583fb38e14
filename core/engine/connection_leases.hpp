// The connection leases part of the Engine: a job's connections come from here and go back here.
// A pooled connection of the same site (fresh and made with the same settings,
// connection_pool.hpp), one opened ahead for a folder's children (warm_ups.hpp), or a new one.
// Threads: every member may be called from any thread; the warm-ups take the pool's lock inside
// theirs, and a folder's count of a site's connections takes the warm-ups' inside the scheduler's.
#pragma once

#include "core/async/cancel.hpp"
#include "core/async/task.hpp"
#include "core/engine/connection_pool.hpp"
#include "core/engine/warm_ups.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/transfer_job.hpp"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zav {

class Engine;

// A connection handed to a job, with the key it was made under.
struct JobConnection {
  RemoteFsPtr fs;
  std::string key;
};

class ConnectionLeases {
 public:
  explicit ConnectionLeases(Engine& engine) : engine_(engine) {}

  // As Engine::acquire_connection, release_connection and warm_up_connections.
  Task<Result<JobConnection>> acquire(std::string site_id, CancellationToken token);
  Task<void> release(std::string site_id, std::string key, RemoteFsPtr connection, bool reusable);
  void warm_up(const TransferJob& folder, std::size_t files);

  // The idle connections past their time, to be closed (the scheduler's pass).
  std::vector<RemoteFsPtr> take_stale(EngineClock::Instant now) { return pool_.take_stale(now); }
  // Shut-down: every idle connection, to be closed; nothing is pooled from now on.
  std::vector<RemoteFsPtr> close() { return pool_.close(); }
  std::size_t idle_count(std::string_view site_id) const { return pool_.idle_count(site_id); }
  std::size_t warming_count(const std::string& site_id) const { return warm_ups_.in_flight(site_id); }

 private:
  // One warm-up connection, handed on as it lands; ended by shut-down.
  void spawn_warm_up(std::string site_id, std::string key);

  Engine& engine_;
  ConnectionPool pool_;
  WarmUps warm_ups_{pool_};
};

}  // namespace zav
