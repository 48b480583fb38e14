// The scheduler's view of runnable work: the "queued" jobs in memory, in lanes by the sites they
// hold a slot on (a job's site, or a copy's two sites), each lane in the queue's order (priority,
// highest first, then created_at, then the row's insertion order). The next job is the first in
// queue order among the heads of the lanes whose sites can take one more job, so a lane held back
// by the per-server limit costs nothing however long it is, and a job of another site behind it
// starts at once. Only the first few jobs of a lane are looked at for a destination being written
// (two jobs writing one file are rare; one further down waits for the lane's head).
// Not thread-safe: the Scheduler holds it under its mutex. Pure: no I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace zav {

struct Runnable {
  std::string id;
  std::int64_t priority = 0;
  std::int64_t created_at = 0;
  std::int64_t order = 0;                // the row's insertion order (its rowid)
  std::vector<std::string> server_keys;  // job_keys.hpp
  std::string destination_key;
};

class RunQueue {
 public:
  // Whether a lane's sites can take one more job now.
  using LaneOpen = std::function<bool(const std::vector<std::string>& server_keys)>;
  // Whether this job of an open lane can start now (its destination is free, ...).
  using Fits = std::function<bool(const Runnable&)>;

  // Adds the job, or puts it in its new place when its id is there already.
  void add(Runnable job);
  void remove(std::string_view id);
  bool contains(std::string_view id) const { return index_.contains(std::string(id)); }
  std::size_t size() const { return index_.size(); }
  void clear();
  // Takes the first job in queue order that can start, or nothing.
  std::optional<Runnable> take_next(const LaneOpen& lane_open, const Fits& fits);

 private:
  // Priority highest first, then created_at, then order; the id last keeps keys unique.
  using Place = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>;
  static Place place_of(const Runnable& j) { return {-j.priority, j.created_at, j.order, j.id}; }
  struct Lane {
    std::vector<std::string> server_keys;
    std::map<Place, Runnable> jobs;
  };
  std::map<std::string, Lane> lanes_;                                     // by the joined server keys
  std::unordered_map<std::string, std::pair<std::string, Place>> index_;  // id → lane, place
};

}  // namespace zav
