/*
 * Turns a stream of changed paths into upload jobs, with one coroutine owning one Uploader per
 * rule. Paths gather in `pending_`; once none has arrived for the quiet time, flush examines them
 * on the blocking pool, puts back those still being written and hands the rest to the engine. A
 * file whose earlier job is unfinished is parked in `waiting_`, which keeps the timer in use so
 * that later flushes look again. The Uploader needs no lock: that coroutine alone changes its
 * members, and is suspended while a blocking job reads them.
 */
#include "desktop/watch/auto_upload.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>

#include <map>
#include <set>

#include "core/async/blocking.hpp"
#include "core/engine/engine.hpp"
#include "core/engine/job_state.hpp"
#include "core/fs/tree_limits.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"
#include "desktop/org/site_access.hpp"
#include "desktop/watch/watch_rules.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::watch";
// Modification times of files a lost-events rescan looks at reach this far before the report's time
// (coarse file-system clocks).
constexpr std::int64_t kRescanSlackNs = 2'000'000'000;

// The system clock, not the steady one, because the result is compared with file modification
// times.
std::int64_t realtime_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// What a file looked like: a different mark means it changed.
struct FileMark {
  std::uint64_t size = 0;
  std::int64_t modified_ns = 0;
  // Tells apart a file replaced by another of the same size and time, as a rename over it can do.
  std::uint64_t inode = 0;
  bool operator==(const FileMark&) const = default;
};

std::int64_t mtime_ns(const struct stat& st) {
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

// The regular file's mark; none for anything else or a file that cannot be read.
std::optional<FileMark> look(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself, so a symbolic link fails the S_ISREG test even when it points
  // to a regular file.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileMark{static_cast<std::uint64_t>(st.st_size), mtime_ns(st),
                  static_cast<std::uint64_t>(st.st_ino)};
}

// A file that passed flush's tests. Its mark moves on into `queued_`, where a later flush compares
// it with the file's new one.
struct Candidate {
  std::string local_path;
  std::string remote_path;
  FileMark mark;
};

// The files below `root` changed at or after `since`, links never followed, excluded names skipped.
std::vector<std::string> changed_since(const std::string& root, std::int64_t since,
                                       const std::vector<NameRegex>& excludes) {
  std::vector<std::string> out;
  // Folders still to read, with their depth (the root is 0). Stacking them instead of recursing
  // keeps one directory open at a time.
  std::vector<std::pair<std::string, std::size_t>> stack{{root, 0}};
  while (!stack.empty()) {
    // Taken out by value before the pop, since emplace_back below may reallocate the stack.
    auto [folder, depth] = std::move(stack.back());
    stack.pop_back();
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (dirent* d = ::readdir(dir)) {
      std::string_view name = d->d_name;
      if (name == "." || name == ".." || is_excluded(name, excludes)) continue;
      std::string path =
          folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      // At the depth limit a folder's files are still listed, but its subfolders match neither
      // branch and are skipped.
      if (S_ISDIR(st.st_mode) && depth < kTreeDepthLimit)
        stack.emplace_back(std::move(path), depth + 1);
      else if (S_ISREG(st.st_mode) && mtime_ns(st) >= since)
        out.push_back(std::move(path));
    }
    ::closedir(dir);
  }
  return out;
}

class Uploader {
 public:
  Uploader(std::shared_ptr<AppState> state, WatchRule rule, std::vector<NameRegex> excludes)
      : state_(std::move(state)), rule_(std::move(rule)), excludes_(std::move(excludes)) {}

  // Decides in auto_upload_task between waiting for a change without limit and racing the quiet
  // timer.
  bool idle() const { return pending_.empty() && waiting_.empty(); }

  Task<void> take(ChangedPath change) {
    if (!change.rescan) {
      pending_.insert(std::move(change.path));
      co_return;
    }
    const std::string root = rule_.localPath;
    // A report naming second 10 looks at files modified from second 8 on.
    const std::int64_t since = change.since - kRescanSlackNs;
    auto scan = [&] { return changed_since(root, since, excludes_); };
    std::vector<std::string> found = co_await run_blocking(scan);
    for (std::string& p : found)
      pending_.insert(std::move(p));
  }

  Task<void> flush() {
    std::set<std::string> paths = std::move(pending_);
    // A moved-from set has unspecified contents, and paths are put back into this one below.
    pending_.clear();
    // Files of earlier uploads that were still running when they changed again.
    for (auto& [remote, local] : waiting_)
      paths.insert(local);
    const std::int64_t quiet_ns = std::chrono::nanoseconds(kAutoUploadQuiet).count();
    // lstat can block, hence the blocking pool. Capturing by reference works because this
    // coroutine's frame stays alive, suspended, until the job has ended.
    auto examine = [&] {
      std::map<std::string, Candidate> by_remote;
      std::vector<std::string> still_written;
      const std::int64_t now = realtime_ns();
      for (const std::string& path : paths) {
        auto mark = look(path);
        if (!mark) continue;
        auto remote = auto_upload_remote_path(rule_.localPath, path, rule_.remotePath, excludes_);
        if (!remote) continue;
        const std::int64_t age = now - mark->modified_ns;
        // With 700 ms of quiet time, an age of 300 ms is put back and one of 700 ms goes on. A
        // negative age, from a modification time ahead of the clock, also goes on; otherwise the
        // file would be held until the clock caught up.
        if (age >= 0 && age < quiet_ns) {
          still_written.push_back(path);
          continue;
        }
        // Copied out first, because `*remote` is moved into the Candidate within the next call and
        // the order in which arguments are evaluated is not fixed.
        std::string key = *remote;
        by_remote.insert_or_assign(std::move(key), Candidate{path, std::move(*remote), *mark});
      }
      return std::pair{std::move(by_remote), std::move(still_written)};
    };
    auto examined = co_await run_blocking(examine);
    for (std::string& p : examined.second)
      pending_.insert(std::move(p));
    std::vector<Candidate> ready;
    for (auto& [remote, candidate] : examined.first) {
      // Example: a file is queued, then saved again during its upload. The next flush finds the
      // job unfinished and parks the path; a flush after the job's end removes both entries, sees
      // a different mark and queues the file again.
      if (auto earlier = queued_.find(remote); earlier != queued_.end()) {
        if (!has_ended(earlier->second.job_id)) {
          waiting_.insert_or_assign(remote, candidate.local_path);
          continue;
        }
        const bool was_waiting = waiting_.erase(remote) > 0;
        // Compared before the erase, which invalidates `earlier`.
        const bool changed = earlier->second.mark != candidate.mark;
        queued_.erase(earlier);
        // Woken only by the earlier upload's end: the file goes again only if it changed meanwhile.
        if (was_waiting && !changed && !examined_by_event(candidate.local_path)) continue;
      } else {
        waiting_.erase(remote);
      }
      ready.push_back(std::move(candidate));
    }
    // Cleared only now because the loop above reads it. No event can be noted meanwhile, since the
    // same coroutine notes and flushes in turn.
    fresh_.clear();
    if (!ready.empty()) queue(ready);
  }

  // Paths that came from the watcher since the last flush (as opposed to a waiting re-check).
  void note_event(const std::string& path) { fresh_.insert(path); }

 private:
  struct Queued {
    std::string job_id;
    FileMark mark;
  };

  bool examined_by_event(const std::string& path) const { return fresh_.contains(path); }

  bool has_ended(const std::string& job_id) const {
    auto job = state_->store->get_job(job_id);
    // A lookup that yields no job counts as ended, so a job gone from the store does not hold its
    // file back.
    return !job || is_finished(job->state);
  }

  void queue(const std::vector<Candidate>& ready) {
    // Access is asked for again with each batch, so a change of rights counts from the next flush.
    // Here, as when enqueue fails, nothing is recorded in `queued_`.
    if (auto allowed = check_site_access(state_->org.get(), rule_.profileId, AccessLevel::Upload); !allowed) {
      ZAV_LOG_WARN(kLogTarget, "auto-upload: {}", error_display(allowed.error()));
      return;
    }
    std::vector<NewTransfer> requests;
    requests.reserve(ready.size());
    for (const Candidate& c : ready) {
      NewTransfer t;
      t.direction = Direction::Upload;
      t.profile_id = rule_.profileId;
      t.local_path = c.local_path;
      t.remote_path = c.remote_path;
      t.size = c.mark.size;
      t.conflict_policy = ConflictPolicy::Overwrite;
      t.priority = 1;
      requests.push_back(std::move(t));
    }
    auto jobs = state_->engine->enqueue(requests);
    if (!jobs) {
      ZAV_LOG_ERROR(kLogTarget, "auto-upload: could not queue uploads: {}", error_display(jobs.error()));
      return;
    }
    // Jobs and candidates are paired by position, which relies on enqueue answering in request
    // order; the second bound covers a shorter answer.
    for (std::size_t i = 0; i < ready.size() && i < jobs->size(); ++i)
      queued_.insert_or_assign(ready[i].remote_path, Queued{(*jobs)[i].id, ready[i].mark});
    ZAV_LOG_INFO(kLogTarget, "auto-upload: {} changed file(s) from {} queued", requests.size(),
                 rule_.localPath);
  }

  std::shared_ptr<AppState> state_;
  WatchRule rule_;
  std::vector<NameRegex> excludes_;
  // Local paths for the next flush; as a set, it holds a file written ten times once.
  std::set<std::string> pending_;
  std::set<std::string> fresh_;
  std::map<std::string, Queued> queued_;        // remote path → the last upload this task queued
  std::map<std::string, std::string> waiting_;  // remote path → local file, behind an unfinished upload
};

}  // namespace

void watch_event_filter(platform::WatchEvent event, UnboundedSender<ChangedPath>& to) {
  using Kind = platform::WatchEvent::Kind;
  if (event.kind == Kind::Error) {
    if (event.overflow) (void)to.send(ChangedPath{{}, true, event.since});
    return;
  }
  if (event.kind != Kind::Created && event.kind != Kind::Modified) return;
  for (std::string& p : event.paths)
    (void)to.send(ChangedPath{std::move(p)});
}

// The parameters are taken by value because the coroutine can outlive the call that starts it.
Task<void> auto_upload_task(std::shared_ptr<AppState> state, WatchRule rule, std::vector<NameRegex> excludes,
                            ChannelReceiver<ChangedPath> changes) {
  using namespace asio::experimental::awaitable_operators;
  Uploader uploader(std::move(state), std::move(rule), std::move(excludes));
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    std::optional<ChangedPath> got;
    bool quiet = false;
    if (uploader.idle()) {
      got = co_await changes.recv();
    } else {
      // A new timer each round, so every arriving path restarts the quiet time: changes at 0, 500
      // and 1000 ms are flushed at about 1700 ms.
      asio::steady_timer timer(ex, kAutoUploadQuiet);
      ErrorCode ignored;
      // Resumes with whichever side finishes first and cancels the other; redirect_error puts the
      // error in `ignored` instead of throwing it.
      auto either = co_await (changes.recv(asio::redirect_error(asio::use_awaitable, ignored)) ||
                              timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored)));
      if (either.index() == 0)
        got = std::move(std::get<0>(either));
      else
        quiet = true;
    }
    if (quiet) {
      co_await uploader.flush();
      continue;
    }
    if (!got) co_return;  // the watcher is gone: what was gathered goes with it
    // Has to come before take, which moves the path away.
    if (!got->rescan) uploader.note_event(got->path);
    co_await uploader.take(std::move(*got));
  }
}

}  // namespace zav::desktop
