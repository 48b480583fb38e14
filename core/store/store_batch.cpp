// Store::batch (one transaction for many job and history writes) and the copies in memory.
#include "core/db/transaction.hpp"
#include "core/store/store.hpp"

namespace zav {

Result<TransferJob> StoreBatch::get_job(std::string_view id) {
  return store_.get_job_locked(id);
}

// With the store's mutex already held by Store::batch, this goes to the _locked form, as do the
// other members that read or write rows.
Status StoreBatch::update_job(TransferJob& job, const TransferJob* before) {
  return store_.update_job_locked(job, before);
}

Result<std::int64_t> StoreBatch::insert_history(const HistoryEntry& entry) {
  return store_.insert_history_locked(entry);
}

Status StoreBatch::set_job_progress(std::string_view id, std::uint64_t bytes_done,
                                    std::optional<std::uint64_t> bytes_total) {
  return store_.set_job_progress_locked(id, bytes_done, bytes_total);
}

db::Connection& StoreBatch::connection() {
  return store_.db_;
}

// Runs f inside a savepoint nested in the batch's transaction. A failure of f undoes only its own
// writes and is returned, so the batch's callback can go on or pass it up and give up the whole
// batch.
Status StoreBatch::piece(const std::function<Status()>& f) {
  // Kept prepared: a batch runs these three for every piece.
  auto run = [this](std::string_view sql) -> Status {
    ZAV_TRY(db::Statement s, store_.db_.cached(sql));
    return s.run();
  };
  ZAV_TRY_VOID(run("SAVEPOINT piece"));
  Status result = f();
  if (!result) {
    // What the piece wrote goes; the batch's transaction goes on.
    ZAV_TRY_VOID(run("ROLLBACK TO piece"));
  }
  // ROLLBACK TO leaves the savepoint open, so it is released after a failure too; otherwise the
  // next piece would nest inside it.
  ZAV_TRY_VOID(run("RELEASE piece"));
  return result;
}

// An error from f returns before the commit. The mutex is held from before the transaction begins
// until the commit has returned.
Status Store::batch(const std::function<Status(StoreBatch&)>& f) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Transaction tx, db::Transaction::begin(db_));
  StoreBatch b(*this);
  ZAV_TRY_VOID(f(b));
  return tx.commit();
}

// SQLite changes data_version when another connection commits, not for this connection's own
// writes. A negative data_version_ means no baseline yet, so that look only records one. With 4
// stored and 5 read, it counts one change, however many commits lay between.
Result<bool> Store::look_outside_locked() {
  ZAV_TRY(db::Statement s, db_.cached("PRAGMA data_version"));
  ZAV_TRY(const bool row, s.step());
  if (!row) return false;
  ZAV_TRY(const std::int64_t version, s.int64(0));
  const bool moved = data_version_ >= 0 && version != data_version_;
  data_version_ = version;
  if (moved) ++outside_changes_;
  return moved;
}

// The mutex is released before drop_cached, so the listener does not run under it.
Status Store::follow_outside() {
  bool moved = false;
  {
    std::lock_guard lock(mutex_);
    ZAV_TRY(moved, look_outside_locked());
  }
  if (moved) drop_cached();
  return {};
}

Result<std::uint64_t> Store::outside_changes() {
  ZAV_TRY_VOID(follow_outside());
  std::lock_guard lock(mutex_);
  return outside_changes_;
}

void Store::on_settings_change(std::function<void()> listener) {
  std::lock_guard lock(cache_mutex_);
  settings_listener_ = std::move(listener);
}

// The listener is copied under the lock and called after it, so it may use the cached copies again
// without blocking on cache_mutex_.
void Store::drop_cached() {
  std::function<void()> listener;
  {
    std::lock_guard lock(cache_mutex_);
    ++cache_generation_;
    settings_copy_.reset();
    profile_copies_.clear();
    listener = settings_listener_;
  }
  if (listener) listener();
}

void Store::drop_cached_profile(std::string_view id) {
  std::lock_guard lock(cache_mutex_);
  ++cache_generation_;
  if (auto it = profile_copies_.find(id); it != profile_copies_.end()) profile_copies_.erase(it);
}

}  // namespace zav
