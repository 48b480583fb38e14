/*
 * Keeps jobs in a sorted map per lane, with an index from id to lane and place so that a job is
 * removed without a search. add and remove change both together, and a lane goes with its last
 * job, so take_next meets no empty lane.
 */
#include "core/engine/run_queue.hpp"

namespace zav {

namespace {

// Jobs of one lane looked at for one that fits; past them the lane waits for its head.
constexpr std::size_t kLaneLook = 32;

// The NUL after each key keeps the lists {a, bc} and {ab, c} in different lanes.
std::string lane_key(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) {
    out.append(k);
    out.push_back('\0');  // no site id holds a NUL
  }
  return out;
}

}  // namespace

void RunQueue::add(Runnable job) {
  // emplace would leave an existing index entry as it is, so the job's old entry has to go first.
  remove(job.id);
  std::string lane = lane_key(job.server_keys);
  Place place = place_of(job);
  auto& l = lanes_[lane];
  if (l.jobs.empty()) l.server_keys = job.server_keys;
  std::string id = job.id;
  l.jobs.emplace(place, std::move(job));
  index_.emplace(std::move(id), std::make_pair(std::move(lane), std::move(place)));
}

void RunQueue::remove(std::string_view id) {
  auto it = index_.find(std::string(id));
  if (it == index_.end()) return;
  auto lane = lanes_.find(it->second.first);
  if (lane != lanes_.end()) {
    lane->second.jobs.erase(it->second.second);
    if (lane->second.jobs.empty()) lanes_.erase(lane);
  }
  index_.erase(it);
}

void RunQueue::clear() {
  lanes_.clear();
  index_.clear();
}

std::optional<Runnable> RunQueue::take_next(const LaneOpen& lane_open, const Fits& fits) {
  const Runnable* best = nullptr;
  for (const auto& [key, lane] : lanes_) {
    if (!lane_open(lane.server_keys)) continue;
    std::size_t looked = 0;
    for (const auto& [place, job] : lane.jobs) {
      if (looked++ == kLaneLook) break;
      if (!fits(job)) continue;
      if (!best || place < place_of(*best)) best = &job;
      break;
    }
  }
  if (!best) return std::nullopt;
  // Copied before the removal, which destroys the job that best points to.
  Runnable out = *best;
  remove(out.id);
  return out;
}

}  // namespace zav
