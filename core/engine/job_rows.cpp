/*
 * Changes job rows and keeps two maps of copies under one mutex: rows_ for tracked jobs, queued_
 * for jobs waiting to start. update_with writes to the store directly, write and write_from go
 * through the writer, and all three end a successful write in after_write, which refreshes the
 * copies before it calls written_. An id must be tracked first, or rows_ keeps no copy of it.
 */
#include "core/engine/job_rows.hpp"

#include "core/engine/job_state.hpp"
#include "core/store/store.hpp"

#include <fmt/format.h>

namespace zav {

namespace {

constexpr int kWriteBudget = 3;

// The race is told by its message text: if the store words it otherwise, it is returned as an
// error instead of retried.
bool lost_race(const CoreError& e) {
  return e.is(CoreError::Kind::Database) && e.detail.find("modified concurrently") != std::string::npos;
}

}  // namespace

JobRows::JobRows(std::shared_ptr<Store> store, Written written)
    : store_(std::move(store)), written_(std::move(written)), writer_(std::make_unique<JobWriter>(store_)) {}

Result<TransferJob> JobRows::update_with(std::string_view id, const Change& change) {
  // A running job's last written row stands in for the first read; a stale one costs a lost race.
  std::optional<TransferJob> known_copy = known(id);
  for (int writes = 0; writes < kWriteBudget; ++writes) {
    TransferJob job;
    if (known_copy) {
      job = std::move(*known_copy);
      // A moved-from optional still has a value; without the reset the next pass would reuse the
      // emptied job instead of reading the store.
      known_copy.reset();
    } else {
      ZAV_TRY(job, store_->get_job(id));
    }
    const TransferJob stored = job;
    change(job);
    if (!can_transition(stored.state, job.state)) return fail(transition_error(stored.state, job.state));
    auto written = store_->update_job(job, &stored);
    if (!written) {
      if (lost_race(written.error())) continue;
      return fail(std::move(written.error()));
    }
    after_write(job);
    return job;
  }
  // Reached after the third lost race; any other error has returned at once.
  return fail(CoreError::database(fmt::format("job {}: too many concurrent updates", id)));
}

Task<Result<TransferJob>> JobRows::write(std::string id, Change change, JobWriter::HistoryFn history) {
  JobWriter::Request request{id, known(id), std::move(change), std::move(history)};
  auto written = co_await writer_->write(std::move(request));
  if (written) after_write(*written);
  co_return written;
}

Task<Result<TransferJob>> JobRows::write_from(TransferJob known, Change change) {
  // Copied out first, since known is moved into the request.
  std::string id = known.id;
  JobWriter::Request request{std::move(id), std::move(known), std::move(change), {}};
  auto written = co_await writer_->write(std::move(request));
  if (written) after_write(*written);
  co_return written;
}

void JobRows::save_progress(const std::string& id, std::uint64_t bytes_done,
                            std::optional<std::uint64_t> bytes_total) {
  {
    // The copy first: a versioned change whose row is taken after this holds the progress, and the
    // writer may then leave the save out.
    std::lock_guard lock(mutex_);
    // An entry still empty is skipped, and a missing total leaves the known one in place.
    if (auto it = rows_.find(id); it != rows_.end() && it->second) {
      it->second->bytes_done = bytes_done;
      if (bytes_total) it->second->bytes_total = bytes_total;
    }
  }
  writer_->save_progress(id, bytes_done, bytes_total);
}

void JobRows::after_write(const TransferJob& job) {
  {
    // Released before note_queued, which locks the same non-recursive mutex.
    std::lock_guard lock(mutex_);
    // Two writers may report out of order: the copy keeps the newer version.
    if (auto it = rows_.find(job.id); it != rows_.end() && (!it->second || it->second->version < job.version))
      it->second = job;
  }
  note_queued(job);
  written_(job);
}

void JobRows::track(const std::string& id) {
  std::lock_guard lock(mutex_);
  // A new entry is empty until the first write; an existing copy is kept.
  rows_.try_emplace(id);
}

void JobRows::untrack(const std::string& id) {
  std::lock_guard lock(mutex_);
  rows_.erase(id);
}

void JobRows::note_queued(const TransferJob& job) {
  std::lock_guard lock(mutex_);
  auto it = queued_.find(job.id);
  if (job.state != JobState::Queued) {
    // A late report of version 5 must not drop the copy of a job queued again at version 7.
    if (it != queued_.end() && it->second.version <= job.version) queued_.erase(it);
  } else if (it != queued_.end()) {
    if (it->second.version < job.version) it->second = job;
  } else if (queued_.size() < kQueuedRows) {
    // When the map is full the row is left out, and the job's start goes through write_job
    // instead.
    queued_.emplace(job.id, job);
  }
}

std::optional<TransferJob> JobRows::take_queued(const std::string& id) {
  std::lock_guard lock(mutex_);
  auto it = queued_.find(id);
  if (it == queued_.end()) return std::nullopt;
  TransferJob job = std::move(it->second);
  queued_.erase(it);
  return job;
}

void JobRows::forget_queued(const std::string& id) {
  std::lock_guard lock(mutex_);
  queued_.erase(id);
}

std::optional<TransferJob> JobRows::known(std::string_view id) const {
  std::lock_guard lock(mutex_);
  auto it = rows_.find(std::string(id));
  return it == rows_.end() ? std::nullopt : it->second;
}

}  // namespace zav
