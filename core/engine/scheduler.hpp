// The scheduler's state, apart from the engine that drives it: the runnable jobs (RunQueue), the
// jobs waiting for their next attempt, the running jobs with the slots they hold (per site, and the
// files being written) and the holds of sites that could not be reached. One mutex guards it all,
// held only for a note, a lookup or a choice, never across an await.
//
// The row stays the truth: the view follows each row the engine writes or inserts (note), and is
// read from the store at start (load). An entry left behind by a write made behind the engine's
// back costs only a start that fails at once (the row is no longer "queued") and leaves the view.
// Threads: every member may be called from any thread.
#pragma once

#include "core/async/cancel.hpp"
#include "core/engine/run_queue.hpp"
#include "core/store/transfer_job.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zav {

// Why a running job was stopped. None: the engine is stopping (the job goes back to "queued").
enum class StopReason : std::uint8_t { None = 0, Pause = 1, Cancel = 2 };

// The stop reason of one running job, shared by its running entry and its runner.
class StopCell {
 public:
  void set(StopReason r) {
    std::lock_guard lock(m_);
    r_ = r;
  }
  StopReason get() const {
    std::lock_guard lock(m_);
    return r_;
  }

 private:
  mutable std::mutex m_;
  StopReason r_ = StopReason::None;
};

// A runnable row as the store holds it: the job (the columns the choice reads) and its rowid.
struct StoredRunnable {
  TransferJob job;
  std::int64_t order = 0;
};

class Scheduler {
 public:
  struct Start {
    std::string id;
    CancellationToken token;  // a child of the token given to choose
    std::shared_ptr<StopCell> stop;
  };

  // The stored "queued" and "retry_wait" rows: in place of the whole view (start), or noted one by
  // one (rows changed by another process: what the view holds is kept, an entry left stale only
  // costs a start that fails).
  enum class Load : std::uint8_t { Replace, Merge };
  void load(const std::vector<StoredRunnable>& rows, Load how);
  // After a row was written or inserted (`order`: its rowid when known): a "queued" row joins the
  // runnable jobs, a "retry_wait" row waits for its time, any other state leaves both. A note of an
  // older version than one already noted is ignored (two writers answered out of order).
  void note(const TransferJob& job, std::optional<std::int64_t> order = std::nullopt);
  // A job that left "retry_wait" behind the engine's back: it waits no more.
  void forget_wait(std::string_view id);

  // The waiting jobs whose time has come at `now` (Unix seconds; no time means now).
  std::vector<std::string> due_retries(std::int64_t now) const;
  // The earliest time a retry is due or a site hold ends (from `now` on), if any.
  std::optional<std::int64_t> next_due(std::int64_t now) const;

  // Moves the jobs that can start now into the running set: at most `max_concurrent` running, at
  // most `max_per_server` per site (a copy counts on both), one writer per destination, none of a
  // held site (after the hold, one job tries the site while the others wait).
  std::vector<Start> choose(std::size_t max_concurrent, std::size_t max_per_server,
                            const CancellationToken& parent, std::int64_t now);
  // The job's data is written and only its placement waits (the local disk's batched flush): its
  // slots count no more, so another job may start, while it keeps its destination and stays
  // stoppable until finished. While kMaxSettling jobs settle, no further job starts.
  void settling(std::string_view id);
  static constexpr std::size_t kMaxSettling = 1024;
  // The job's runner has ended: its slots are free. Answers whether a resume was asked while it
  // was being stopped (ask_resume): its runner carries it out now that the row is final.
  bool finished(std::string_view id);
  // A resume of a job whose runner is still ending after a pause or a cancel: kept for the runner
  // (its final row would stand over any change made now). False when the job is not running, or
  // running without being stopped.
  bool ask_resume(std::string_view id);
  // Yes when the job was running: its stop reason is set and its token cancelled.
  bool stop(std::string_view id, StopReason reason);
  void cancel_running();

  // Site holds: a connection that could not be made belongs to its site. Its queued jobs wait
  // until `until` (Unix seconds); then one job tries the site while the others keep waiting.
  // `retrying`: the job whose back-off the hold follows; once the hold is over, no other job of
  // the site starts while that job's retry, due then, is still to be woken (a fresh job would
  // spend an attempt on a site still down in its place).
  void hold_site(const std::string& site_id, std::int64_t until, std::string retrying = {});
  void site_reached(const std::string& site_id);
  // Whether the site is held (until it is reached again), its hold over or not.
  bool is_held(const std::string& site_id) const;
  // The job's try of a held site is over (whatever its result).
  void end_site_turn(std::string_view job_id);

  // Calls `f` with the slots the site's running jobs hold, under the scheduler's lock: no job takes
  // or gives back a slot meanwhile, so a count of the site's connections made in `f` (a job gives
  // back its connection before its slot, and takes its slot before a connection) misses none.
  // `f` must not call the scheduler.
  std::size_t with_site_slots(const std::string& site_id,
                              const std::function<std::size_t(std::size_t)>& f) const;

  std::size_t running_count() const;
  // The running jobs that hold slots (not settling): those still moving data.
  std::size_t slot_holder_count() const;
  bool is_running(std::string_view id) const;
  std::size_t runnable_count() const;
  std::size_t waiting_count() const;

 private:
  struct Running {
    std::vector<std::string> server_keys;
    std::string destination_key;
    CancellationToken token;
    std::shared_ptr<StopCell> stop;
    bool settling = false;
    bool resume_asked = false;
  };
  struct SiteHold {
    std::int64_t until = 0;
    std::string trying;    // the job trying the site once the hold is over
    std::string retrying;  // the job whose retry the hold waits for, if any
  };
  // What is known of every unfinished job seen: its insertion order (a job queued again keeps its
  // place) and the newest version noted.
  struct Known {
    std::int64_t order = 0;
    std::int64_t version = 0;
  };
  void note_locked(const TransferJob& job, std::optional<std::int64_t> order);
  // Gives back the job's per-site counts (once: the keys are cleared).
  void release_servers_locked(Running& r);
  bool lane_open_locked(const std::vector<std::string>& keys, std::size_t max_per_server,
                        std::int64_t now) const;
  // The job's entry in known_ (made with `order`, or the next order, when new).
  Known& known_locked(const std::string& id, std::optional<std::int64_t> order);

  mutable std::mutex m_;
  RunQueue queue_;
  std::set<std::pair<std::int64_t, std::string>> waits_;  // (next attempt, id)
  std::unordered_map<std::string, std::int64_t> wait_at_;
  std::unordered_map<std::string, Known> known_;
  std::int64_t next_order_ = 1;
  std::unordered_map<std::string, Running> running_;
  std::size_t settling_ = 0;  // running_ entries that hold no slot
  std::unordered_map<std::string, std::size_t> per_server_;
  std::unordered_set<std::string> writing_;
  std::unordered_map<std::string, SiteHold> holds_;
};

}  // namespace zav
