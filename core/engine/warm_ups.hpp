// Connections opened ahead of a folder job's children (started by ConnectionLeases): how many are in
// flight for each site and connection key, and the jobs waiting for one of them. A landed connection goes
// to the oldest waiter, else into the pool under the key it was started with; a failed one wakes a
// waiter, who then connects itself. The lines and the pool change together under this object's
// lock (the pool's own lock taken inside it), so a job never misses a connection that landed while
// it looked, and a count of a site's connections never sees one twice or not at all.
// Threads: every member may be called from any thread; none waits.
#pragma once

#include "core/async/notify.hpp"
#include "core/engine/clock.hpp"
#include "core/engine/connection_pool.hpp"
#include "core/fs/remote_fs.hpp"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace zav {

class WarmUps {
 public:
  // A job waiting for a warm-up: woken once answered, with the connection or with none (the warm-up
  // failed: it connects itself).
  struct Waiter {
    Notify woken;
    bool answered = false;  // under the lock of WarmUps, as `connection`
    RemoteFsPtr connection;
  };
  struct Joined {
    ConnectionPool::Taken taken;     // a connection pooled meanwhile (and stale ones to close)
    std::shared_ptr<Waiter> waiter;  // else a place in the line; neither: connect anew
  };

  explicit WarmUps(ConnectionPool& pool) : pool_(pool) {}

  // Notes the warm-ups to start for `site` under `key`: `wanted`, but no more than `room` (the
  // connections the site may still have) less the site's idle and in-flight ones. Answers how many.
  std::size_t begin(const std::string& site, const std::string& key, std::size_t wanted, std::size_t room);
  // For a job the pool had nothing for: the pool once more (a warm-up may have landed since), else
  // a place in the line when the warm-ups in flight for `key` outnumber the jobs waiting for them.
  Joined join(const std::string& site, const std::string& key, EngineClock::Instant now);
  // A warm-up's end (`connection` null when it failed). Answers what neither a waiter nor the pool
  // keeps, to be closed.
  RemoteFsPtr land(const std::string& site, const std::string& key, RemoteFsPtr connection,
                   EngineClock::Instant now);
  // The waiter's wait is over, answered or cancelled: it leaves the line. Answers the connection
  // handed to it, if any.
  RemoteFsPtr leave(const std::string& site, const std::string& key, Waiter& waiter);
  std::size_t in_flight(const std::string& site) const;

 private:
  struct Line {
    std::size_t in_flight = 0;
    std::deque<std::shared_ptr<Waiter>> waiting;  // never more than in flight
  };
  using Lines = std::map<std::pair<std::string, std::string>, Line>;  // by (site, key)
  std::size_t in_flight_locked(const std::string& site) const;
  void drop_if_done_locked(Lines::iterator it);

  ConnectionPool& pool_;
  mutable std::mutex m_;
  Lines lines_;
};

}  // namespace zav
