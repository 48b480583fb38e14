/*
 * Keeps marked job ids in a map, with a queue beside it that gives their age; old entries are
 * dropped in mark alone.
 */
#include "core/engine/replaced_set.hpp"

namespace zav {

void ReplacedSet::mark(std::string_view job_id, EngineClock::Instant now) {
  std::lock_guard lock(m_);
  while (!order_.empty() && (order_.size() >= kMax || now - order_.front().second > kKeep)) {
    auto& [id, at] = order_.front();
    auto it = marked_.find(id);
    // An id marked again has a later time in the map, so its older queue entry leaves that mark
    // alone.
    if (it != marked_.end() && it->second == at) marked_.erase(it);
    order_.pop_front();
  }
  std::string id(job_id);
  marked_[id] = now;
  order_.emplace_back(std::move(id), now);
}

bool ReplacedSet::take(std::string_view job_id) {
  std::lock_guard lock(m_);
  return marked_.erase(std::string(job_id)) > 0;
}

std::size_t ReplacedSet::size() const {
  std::lock_guard lock(m_);
  return marked_.size();
}

}  // namespace zav
