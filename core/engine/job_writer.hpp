// The writer of running jobs' rows: one thread of its own that carries out versioned changes (and
// the history row of a job that ended) for the runners and transfer steps, so the store's work is
// off the runtime's threads. Every change waiting when the thread wakes goes into one transaction
// (Store::batch), each change a piece of its own that fails alone: completions arriving together
// cost one commit. A change is answered only once its transaction is committed, so the caller
// announces nothing the row does not hold yet.
//
// A request may carry the last row the engine wrote for the job: the change is then applied to it
// without reading the row first; if another writer changed the row meanwhile (the version no
// longer matches), the row is read again and the change applied to the fresh copy. A change is a
// pure function of the row: it must not call the store (the thread holds the store's lock).
// Threads: write() from any coroutine; the answer resumes the caller on its own executor. The
// destructor lets the thread finish the requests already made (joined, or left to end by itself
// when the last owner goes on that very thread).
#pragma once

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/store/history.hpp"
#include "core/store/transfer_job.hpp"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zav {

class Store;

class JobWriter {
 public:
  // The history row of the changed job, or nothing; written in the same transaction.
  using HistoryFn = std::function<std::optional<HistoryEntry>(const TransferJob&)>;
  struct Request {
    std::string id;
    std::optional<TransferJob> known;  // the engine's last written row of the job, if it holds one
    std::function<void(TransferJob&)> change;
    HistoryFn history;
  };

  explicit JobWriter(std::shared_ptr<Store> store);
  ~JobWriter();
  JobWriter(const JobWriter&) = delete;
  JobWriter& operator=(const JobWriter&) = delete;

  // The written row; the transition error of a refused move; NotFound for a missing row; the
  // store's error (a failed commit fails every change of its batch).
  Task<Result<TransferJob>> write(Request request);

  // Committed batches and the changes they held, for tests and benchmarks.
  std::uint64_t batches() const;

 private:
  struct Pending;
  // What the thread uses: shared, so the thread may outlive the object.
  struct State {
    std::shared_ptr<Store> store;
    std::mutex m;
    std::condition_variable wake;
    std::vector<std::unique_ptr<Pending>> queue;
    bool stopping = false;
    std::uint64_t batches = 0;
  };
  static std::shared_ptr<State> make_state(std::shared_ptr<Store> store);
  static void loop(const std::shared_ptr<State>& state);
  static void run_batch(Store& store, std::vector<std::unique_ptr<Pending>>& batch);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace zav
