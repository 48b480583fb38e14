/*
 * Idle connections sit in one list per site, in the order they came back: give_back appends at the
 * end and take pops from there. Connections to be closed leave through return values, so a slow
 * close never holds the mutex.
 */
#include "core/engine/connection_pool.hpp"

namespace zav {

ConnectionPool::Taken ConnectionPool::take(const std::string& site_id, const std::string& key,
                                           EngineClock::Instant now) {
  Taken out;
  std::lock_guard lock(m_);
  auto it = idle_.find(site_id);
  if (it == idle_.end()) return out;
  auto& list = it->second;
  // Entries popped before a match go to the close list; older ones beneath it stay. With [A1, A2,
  // B1] and key A, B1 is to be closed, A2 is lent and A1 remains. An empty key matches nothing and
  // so drains the list.
  while (!list.empty() && !out.connection) {
    Idle last = std::move(list.back());
    list.pop_back();
    if (!key.empty() && last.key == key && fresh(now, last.since))
      out.connection = std::move(last.connection);
    else
      out.close.push_back(std::move(last.connection));
  }
  if (list.empty()) idle_.erase(it);
  return out;
}

RemoteFsPtr ConnectionPool::give_back(const std::string& site_id, std::string key, RemoteFsPtr connection,
                                      EngineClock::Instant now) {
  if (key.empty()) return connection;
  std::lock_guard lock(m_);
  // Checked under the lock that close() drains with, so a late return is either drained or
  // refused, not left behind.
  if (closed_) return connection;
  auto& list = idle_[site_id];
  std::erase_if(list, [&](const Idle& p) { return !fresh(now, p.since); });
  if (list.size() >= kMaxIdlePerSite) return connection;
  list.push_back({std::move(key), now, std::move(connection)});
  return nullptr;
}

std::vector<RemoteFsPtr> ConnectionPool::take_stale(EngineClock::Instant now) {
  std::vector<RemoteFsPtr> stale;
  std::lock_guard lock(m_);
  for (auto it = idle_.begin(); it != idle_.end();) {
    std::vector<Idle> keep;
    for (auto& p : it->second) {
      if (fresh(now, p.since))
        keep.push_back(std::move(p));
      else
        stale.push_back(std::move(p.connection));
    }
    it->second = std::move(keep);
    // erase yields the next valid iterator; incrementing an erased one would be undefined.
    it = it->second.empty() ? idle_.erase(it) : std::next(it);
  }
  return stale;
}

std::vector<RemoteFsPtr> ConnectionPool::close() {
  std::vector<RemoteFsPtr> all;
  std::lock_guard lock(m_);
  closed_ = true;
  for (auto& [site, list] : idle_)
    for (auto& p : list)
      all.push_back(std::move(p.connection));
  idle_.clear();
  return all;
}

std::size_t ConnectionPool::idle_count(std::string_view site_id) const {
  std::lock_guard lock(m_);
  auto it = idle_.find(std::string(site_id));
  return it == idle_.end() ? 0 : it->second.size();
}

}  // namespace zav
