/*
 * Keeps one line per site and key, pairing a count of connections being opened with a queue of
 * jobs. A count enters through `begin` and is given up by exactly one `land`, whether the opening
 * succeeded or not. A job goes through `join` and, if it got a waiter, must end with `leave`. A
 * line is erased once both parts are empty.
 */
#include "core/engine/warm_ups.hpp"

#include <algorithm>

namespace zav {

std::size_t WarmUps::begin(const std::string& site, const std::string& key, std::size_t wanted,
                           std::size_t room) {
  std::lock_guard lock(m_);
  const std::size_t busy = in_flight_locked(site) + pool_.idle_count(site);
  // Returning here keeps the unsigned subtraction below from wrapping and avoids creating an empty
  // line. With room 8, 2 in flight and 3 idle, a wish for 5 is cut to 3.
  if (room <= busy || wanted == 0) return 0;
  const std::size_t n = std::min(wanted, room - busy);
  lines_[{site, key}].in_flight += n;
  return n;
}

WarmUps::Joined WarmUps::join(const std::string& site, const std::string& key, EngineClock::Instant now) {
  Joined out;
  std::lock_guard lock(m_);
  out.taken = pool_.take(site, key, now);
  if (out.taken.connection) return out;
  auto it = lines_.find({site, key});
  // One more waiter than openings would never be answered, since each `land` wakes at most one.
  if (it == lines_.end() || it->second.in_flight <= it->second.waiting.size()) return out;
  out.waiter = std::make_shared<Waiter>();
  it->second.waiting.push_back(out.waiter);
  return out;
}

RemoteFsPtr WarmUps::land(const std::string& site, const std::string& key, RemoteFsPtr connection,
                          EngineClock::Instant now) {
  std::shared_ptr<Waiter> woken;
  {
    std::lock_guard lock(m_);
    if (auto it = lines_.find({site, key}); it != lines_.end()) {
      --it->second.in_flight;
      if (!it->second.waiting.empty()) {
        woken = std::move(it->second.waiting.front());
        it->second.waiting.pop_front();
        woken->answered = true;
        woken->connection = std::move(connection);
      }
      drop_if_done_locked(it);
    }
    // A connection given to a waiter was moved from above, so only an unclaimed one reaches the
    // pool.
    if (connection) connection = pool_.give_back(site, key, std::move(connection), now);
  }
  // Notified after the lock is released, so the woken job can enter `leave` without blocking on
  // it.
  if (woken) woken->woken.notify_one();
  return connection;
}

RemoteFsPtr WarmUps::leave(const std::string& site, const std::string& key, Waiter& waiter) {
  std::lock_guard lock(m_);
  // `land` has already taken an answered waiter out of the queue. A cancelled job must still
  // collect the connection here, or nobody would close it.
  if (waiter.answered) return std::move(waiter.connection);
  if (auto it = lines_.find({site, key}); it != lines_.end()) {
    std::erase_if(it->second.waiting, [&](const auto& w) { return w.get() == &waiter; });
    drop_if_done_locked(it);
  }
  return nullptr;
}

std::size_t WarmUps::in_flight(const std::string& site) const {
  std::lock_guard lock(m_);
  return in_flight_locked(site);
}

std::size_t WarmUps::in_flight_locked(const std::string& site) const {
  std::size_t n = 0;
  // Keys sort by site first, and the empty key sorts before all others, so the walk starts at the
  // site's first line.
  for (auto it = lines_.lower_bound({site, {}}); it != lines_.end() && it->first.first == site; ++it)
    n += it->second.in_flight;
  return n;
}

void WarmUps::drop_if_done_locked(Lines::iterator it) {
  if (it->second.in_flight == 0 && it->second.waiting.empty()) lines_.erase(it);
}

}  // namespace zav
