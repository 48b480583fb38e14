// The writer of running jobs' rows: one thread of its own that carries out the store work of the
// runners, transfer steps and the scheduler (versioned changes and the history row of a job that
// ended, progress saves, a folder's children, due retries), so the store's work is off the
// runtime's threads. Everything waiting when the thread wakes goes into one transaction
// (Store::batch), each change failing alone (it writes its row or nothing; a Work is a savepoint
// piece): completions arriving together
// cost one commit. A change is answered only once its transaction is committed, so the caller
// announces nothing the row does not hold yet. Work is carried out in the order it was handed over.
//
// A request may carry the last row the engine wrote for the job: the change is then applied to it
// without reading the row first; if another writer changed the row meanwhile (the version no
// longer matches), the row is read again and the change applied to the fresh copy. A change is a
// pure function of the row: it must not call the store (the thread holds the store's lock).
// Threads: every member from any thread (write, write_all and run from a coroutine); an answer
// resumes the caller on its own executor. The destructor lets the thread finish the work already
// handed over, progress saves included (joined, or left to end by itself when the last owner goes
// on that very thread).
#pragma once

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/store/history.hpp"
#include "core/store/transfer_job.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace zav {

class Store;
class StoreBatch;

class JobWriter {
 public:
  // The history row of the changed job, or nothing; written in the same transaction.
  using HistoryFn = std::function<std::optional<HistoryEntry>(const TransferJob&)>;
  // Whether the change applies to the row as it is; when not, nothing is written and the answer is
  // Invalid "job {id} is {state}".
  using Condition = std::function<bool(const TransferJob&)>;
  struct Request {
    std::string id;
    std::optional<TransferJob> known;  // the engine's last written row of the job, if it holds one
    std::function<void(TransferJob&)> change;
    HistoryFn history;
    Condition only_if = {};  // empty: always
  };
  // Statements of the batch's own (a folder's children): a piece of the batch, undone alone on
  // failure. Whatever it answers it keeps itself (captured by value or shared).
  using Work = std::function<Status(StoreBatch&)>;

  explicit JobWriter(std::shared_ptr<Store> store);
  ~JobWriter();
  JobWriter(const JobWriter&) = delete;
  JobWriter& operator=(const JobWriter&) = delete;

  // The written row; the transition error of a refused move; NotFound for a missing row; the
  // store's error (a failed commit fails every change of its batch).
  Task<Result<TransferJob>> write(Request request);
  // Several changes handed over at once, answered together in their order.
  Task<std::vector<Result<TransferJob>>> write_all(std::vector<Request> requests);
  // Runs `work` in a batch; its error or the commit's.
  Task<Status> run(Work work);
  // Store::set_job_progress, kProgressDelay after the first save waiting (with the batch then
  // under way, or on its own), together with every save waiting then; the job's newest save
  // replaces an older one. Nobody waits for it and a failure is ignored, as a progress save is only
  // a hint until the job's next versioned change; a versioned change from a known row handed over
  // after the save (the engine's row, which holds the progress already) makes it unneeded, so a
  // small file's last save costs no statement.
  void save_progress(std::string id, std::uint64_t bytes_done, std::optional<std::uint64_t> bytes_total);
  static constexpr std::chrono::milliseconds kProgressDelay{1000};

  // Committed batches, for tests and benchmarks.
  std::uint64_t batches() const;
  // Work handed over and not yet taken into a batch, for tests.
  std::size_t waiting() const;

  struct Pending;  // one piece of work handed over (job_writer.cpp)
  // A job's newest progress save waiting, and when it was handed over (`order`, as Pending's).
  struct SavedProgress {
    std::uint64_t bytes_done = 0;
    std::optional<std::uint64_t> bytes_total;
    std::uint64_t order = 0;
  };
  using ProgressSaves = std::unordered_map<std::string, SavedProgress>;

 private:
  // What the thread uses: shared, so the thread may outlive the object.
  struct State {
    std::shared_ptr<Store> store;
    std::mutex m;
    std::condition_variable wake;
    std::vector<std::unique_ptr<Pending>> queue;
    ProgressSaves progress;
    std::chrono::steady_clock::time_point progress_due;  // of the first save waiting
    std::uint64_t handed_over = 0;                       // the order of the last work handed over
    bool stopping = false;
    std::uint64_t batches = 0;
  };
  static std::shared_ptr<State> make_state(std::shared_ptr<Store> store);
  static void loop(const std::shared_ptr<State>& state);
  static void run_batch(Store& store, std::vector<std::unique_ptr<Pending>>& batch, ProgressSaves& progress);
  void submit(std::unique_ptr<Pending> p);
  template <class Out, class P, class... Args>
  Task<Out> answer_of(Args... args);

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace zav
