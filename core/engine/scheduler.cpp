/*
 * Turns noted rows into queue and wait entries, and picks from them the jobs that may start. A
 * queued job moves from queue_ to running_ in choose, which takes its site slots and its
 * destination; settling gives back the slots early, and finished gives back whatever is left. A
 * waiting job stays in waits_ until a newer note or forget_wait removes it. Methods ending in
 * _locked expect the caller to hold m_, which is not recursive.
 */
#include "core/engine/scheduler.hpp"

#include "core/engine/job_keys.hpp"
#include "core/engine/job_state.hpp"

namespace zav {

namespace {

Runnable runnable_of(const TransferJob& job, std::int64_t order) {
  return Runnable{job.id, job.priority, job.created_at, order, server_keys(job), destination_key(job)};
}

}  // namespace

void Scheduler::load(const std::vector<StoredRunnable>& rows, Load how) {
  std::lock_guard lock(m_);
  // Running jobs, their slots and the site holds stay as they are; what is replaced is the view of
  // stored rows, noted versions included.
  if (how == Load::Replace) {
    queue_.clear();
    waits_.clear();
    wait_at_.clear();
    known_.clear();
  }
  for (const auto& r : rows)
    note_locked(r.job, r.order);
}

void Scheduler::note(const TransferJob& job, std::optional<std::int64_t> order) {
  std::lock_guard lock(m_);
  note_locked(job, order);
}

Scheduler::Known& Scheduler::known_locked(const std::string& id, std::optional<std::int64_t> order) {
  auto [it, added] = known_.try_emplace(id);
  if (added) {
    // The order is fixed when the id is first seen; one passed later for a known job is ignored.
    // Version -1 lets a first note of version 0 or above through.
    it->second.order = order.value_or(next_order_);
    it->second.version = -1;
  }
  // Keeps made-up orders behind the known ones: after a row with order 40, the next job noted
  // without one gets 41 or more.
  next_order_ = std::max(next_order_, it->second.order + 1);
  return it->second;
}

void Scheduler::note_locked(const TransferJob& job, std::optional<std::int64_t> order) {
  Known& known = known_locked(job.id, order);
  // An equal version is applied again, so repeating a note is harmless.
  if (job.version < known.version) return;
  known.version = job.version;
  // Any accepted note ends the old wait first. waits_ and wait_at_ must change together, since the
  // time in wait_at_ is needed to find the pair in waits_.
  if (auto w = wait_at_.find(job.id); w != wait_at_.end()) {
    waits_.erase({w->second, job.id});
    wait_at_.erase(w);
  }
  if (job.state == JobState::Queued) {
    queue_.add(runnable_of(job, known.order));
    return;
  }
  queue_.remove(job.id);
  if (job.state == JobState::RetryWait) {
    // The smallest time sorts first and is due at any now.
    const std::int64_t at = job.next_attempt_at.value_or(INT64_MIN);
    waits_.emplace(at, job.id);
    wait_at_.emplace(job.id, at);
  } else if (is_finished(job.state)) {
    known_.erase(job.id);
  }
}

void Scheduler::forget_wait(std::string_view id) {
  std::lock_guard lock(m_);
  if (auto w = wait_at_.find(std::string(id)); w != wait_at_.end()) {
    waits_.erase({w->second, w->first});
    wait_at_.erase(w);
  }
}

std::vector<std::string> Scheduler::due_retries(std::int64_t now) const {
  std::lock_guard lock(m_);
  std::vector<std::string> due;
  for (const auto& [at, id] : waits_) {
    // waits_ is sorted by time, so the first entry still ahead ends the search.
    if (at > now) break;
    due.push_back(id);
  }
  return due;
}

std::optional<std::int64_t> Scheduler::next_due(std::int64_t now) const {
  std::lock_guard lock(m_);
  std::optional<std::int64_t> next;
  if (!waits_.empty()) next = waits_.begin()->first;
  // A hold already over needs no timer: its lane is open, and a freed slot wakes the scheduler.
  for (const auto& [site, hold] : holds_)
    if (hold.until >= now && hold.trying.empty() && (!next || hold.until < *next)) next = hold.until;
  return next;
}

// Every site of the lane must pass, so a copy waits if either of its sites is full or held.
bool Scheduler::lane_open_locked(const std::vector<std::string>& keys, std::size_t max_per_server,
                                 std::int64_t now) const {
  for (const auto& k : keys) {
    if (auto it = per_server_.find(k); it != per_server_.end() && it->second >= max_per_server) return false;
    if (auto h = holds_.find(k); h != holds_.end()) {
      const SiteHold& hold = h->second;
      // With until 100, the lane is closed at 99 and may open at 100, unless a job is already
      // trying the site.
      if (now < hold.until || !hold.trying.empty()) return false;
      if (!hold.retrying.empty() && wait_at_.contains(hold.retrying)) return false;
    }
  }
  return true;
}

std::vector<Scheduler::Start> Scheduler::choose(std::size_t max_concurrent, std::size_t max_per_server,
                                                const CancellationToken& parent, std::int64_t now) {
  std::vector<Start> chosen;
  std::lock_guard lock(m_);
  if (parent.is_cancelled()) return chosen;
  const RunQueue::LaneOpen open = [&](const std::vector<std::string>& keys) {
    return lane_open_locked(keys, max_per_server, now);
  };
  const RunQueue::Fits fits = [&](const Runnable& j) {
    // A job can be queued again before its old runner has finished. Starting it then would count
    // its slots twice, while emplace kept the old running entry.
    if (running_.contains(j.id)) return false;
    return j.destination_key.empty() || !writing_.contains(j.destination_key);
  };
  // settling_ counts entries of running_, so the subtraction cannot wrap. With a limit of 2, three
  // running jobs of which one is settling leave no room, as 3 - 1 = 2.
  while (running_.size() - settling_ < max_concurrent && settling_ < kMaxSettling) {
    auto next = queue_.take_next(open, fits);
    if (!next) break;
    for (const auto& k : next->server_keys) {
      ++per_server_[k];
      // The hold is over: this job is the one that tries the site.
      if (auto h = holds_.find(k); h != holds_.end()) h->second.trying = next->id;
    }
    if (!next->destination_key.empty()) writing_.insert(next->destination_key);
    // The child token lets stop cancel this job alone, while cancelling the parent reaches them
    // all.
    Running r{next->server_keys, next->destination_key, parent.child(), std::make_shared<StopCell>()};
    chosen.push_back({next->id, r.token, r.stop});
    running_.emplace(next->id, std::move(r));
  }
  return chosen;
}

// Erases a count that falls to zero, so a site missing from per_server_ has no slots taken.
// Clearing the keys lets finished call this after settling without giving the slots back twice.
void Scheduler::release_servers_locked(Running& r) {
  for (const auto& k : r.server_keys)
    if (auto c = per_server_.find(k); c != per_server_.end() && --c->second == 0) per_server_.erase(c);
  r.server_keys.clear();
}

void Scheduler::settling(std::string_view id) {
  std::lock_guard lock(m_);
  auto it = running_.find(std::string(id));
  // A second call must not raise settling_ again, as finished lowers it once.
  if (it == running_.end() || it->second.settling) return;
  release_servers_locked(it->second);
  it->second.settling = true;
  ++settling_;
}

bool Scheduler::finished(std::string_view id) {
  std::lock_guard lock(m_);
  auto it = running_.find(std::string(id));
  if (it == running_.end()) return false;
  release_servers_locked(it->second);
  if (it->second.settling) --settling_;
  if (!it->second.destination_key.empty()) writing_.erase(it->second.destination_key);
  // Read before the erase, which destroys the entry.
  const bool resume = it->second.resume_asked;
  running_.erase(it);
  return resume;
}

bool Scheduler::ask_resume(std::string_view id) {
  std::lock_guard lock(m_);
  auto it = running_.find(std::string(id));
  // cancel_running sets no stop reason, so a job cancelled by it alone is refused here.
  if (it == running_.end() || it->second.stop->get() == StopReason::None) return false;
  it->second.resume_asked = true;
  return true;
}

bool Scheduler::stop(std::string_view id, StopReason reason) {
  std::lock_guard lock(m_);
  auto it = running_.find(std::string(id));
  if (it == running_.end()) return false;
  // The reason is set before the cancel, so a runner woken by the token already finds it.
  it->second.stop->set(reason);
  it->second.token.cancel();
  return true;
}

void Scheduler::cancel_running() {
  std::lock_guard lock(m_);
  for (auto& [id, r] : running_)
    r.token.cancel();
}

void Scheduler::hold_site(const std::string& site_id, std::int64_t until, std::string retrying) {
  std::lock_guard lock(m_);
  // Replaces the whole hold, which also ends the turn of a job that was trying the site.
  holds_[site_id] = SiteHold{until, {}, std::move(retrying)};
}

void Scheduler::site_reached(const std::string& site_id) {
  std::lock_guard lock(m_);
  holds_.erase(site_id);
}

bool Scheduler::is_held(const std::string& site_id) const {
  std::lock_guard lock(m_);
  return holds_.contains(site_id);
}

// finished leaves trying set, so without this call, site_reached or a new hold the site would stay
// closed. The hold itself remains, and once its time is over the next job may try. All holds are
// searched because a copy can be trying two sites.
void Scheduler::end_site_turn(std::string_view job_id) {
  std::lock_guard lock(m_);
  for (auto& [id, hold] : holds_)
    if (hold.trying == job_id) hold.trying.clear();
}

std::size_t Scheduler::with_site_slots(const std::string& site_id,
                                       const std::function<std::size_t(std::size_t)>& f) const {
  std::lock_guard lock(m_);
  auto it = per_server_.find(site_id);
  return f(it == per_server_.end() ? 0 : it->second);
}

std::size_t Scheduler::running_count() const {
  std::lock_guard lock(m_);
  return running_.size();
}

std::size_t Scheduler::slot_holder_count() const {
  std::lock_guard lock(m_);
  return running_.size() - settling_;
}

bool Scheduler::is_running(std::string_view id) const {
  std::lock_guard lock(m_);
  return running_.contains(std::string(id));
}

std::size_t Scheduler::runnable_count() const {
  std::lock_guard lock(m_);
  return queue_.size();
}

std::size_t Scheduler::waiting_count() const {
  std::lock_guard lock(m_);
  return waits_.size();
}

}  // namespace zav
