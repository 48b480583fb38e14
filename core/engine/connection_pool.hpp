// Idle connections kept for the next job of the same site: each under the key of the site's
// settings it was made with (job_keys.hpp connection_key), so an edited site never gets an old
// connection, and for at most 20 s of idleness; at most 32 per site. Closing a connection is the
// caller's (the pool hands back what it will not keep), so no member waits.
// Threads: every member may be called from any thread (one mutex, held for the map only).
#pragma once

#include "core/engine/clock.hpp"
#include "core/fs/remote_fs.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zav {

class ConnectionPool {
 public:
  static constexpr auto kIdleLimit = std::chrono::seconds(20);
  static constexpr std::size_t kMaxIdlePerSite = 32;

  struct Taken {
    RemoteFsPtr connection;          // null: none fits, connect anew
    std::vector<RemoteFsPtr> close;  // the site's idle connections that are stale or of an old key
  };
  // The newest idle connection of the site made under `key` and still fresh at `now`. An empty key
  // (the site could not be read) takes nothing.
  Taken take(const std::string& site_id, const std::string& key, EngineClock::Instant now);
  // Keeps the connection; answers it back (to be closed) when it cannot be kept: an empty key, a
  // site with the most idle connections, or a pool closed by shut-down.
  RemoteFsPtr give_back(const std::string& site_id, std::string key, RemoteFsPtr connection,
                        EngineClock::Instant now);
  // The connections idle for too long (a clock that went backwards counts as fresh).
  std::vector<RemoteFsPtr> take_stale(EngineClock::Instant now);
  // Shut-down: every idle connection, and nothing kept from now on.
  std::vector<RemoteFsPtr> close();
  std::size_t idle_count(std::string_view site_id) const;

 private:
  struct Idle {
    std::string key;
    EngineClock::Instant since;
    RemoteFsPtr connection;
  };
  static bool fresh(EngineClock::Instant now, EngineClock::Instant since) {
    return now < since || now - since < kIdleLimit;
  }
  mutable std::mutex m_;
  bool closed_ = false;
  std::unordered_map<std::string, std::vector<Idle>> idle_;
};

}  // namespace zav
