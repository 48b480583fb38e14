#include "core/engine/job_writer.hpp"

#include "core/async/detail/wait_queue.hpp"
#include "core/engine/job_state.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace zav {

namespace {

bool lost_race(const CoreError& e) {
  return e.is(CoreError::Kind::Database) && e.detail.find("modified concurrently") != std::string::npos;
}

// One change inside the batch: from the known row, or from a fresh read when there is none or it
// turned out stale. Inside the transaction no other writer can come between the read and the write.
Result<TransferJob> apply(StoreBatch& b, JobWriter::Request& r) {
  bool from_known = r.known.has_value();
  for (;;) {
    TransferJob row;
    if (from_known) {
      // Used once: a lost race reads the row afresh.
      row = std::move(*r.known);
    } else {
      ZAV_TRY(row, b.get_job(r.id));
    }
    if (r.only_if && !r.only_if(row))
      return fail(CoreError::invalid(fmt::format("job {} is {}", r.id, to_text(row.state))));
    // As stored at its version: the update writes only what the change made differ from it.
    const TransferJob stored = row;
    r.change(row);
    if (!can_transition(stored.state, row.state)) return fail(transition_error(stored.state, row.state));
    if (auto w = b.update_job(row, &stored); !w) {
      if (from_known && lost_race(w.error())) {
        from_known = false;
        continue;
      }
      return fail(std::move(w.error()));
    }
    if (r.history) {
      if (auto entry = r.history(row)) {
        // As before: a history row that cannot be written is warned about, the job's row stays.
        if (auto h = b.insert_history(*entry); !h)
          ZAV_LOG_WARN("zav_core::engine", "history: could not record job {}: {}", r.id, h.error().message());
      }
    }
    return row;
  }
}

// `body` as one piece of the batch, its answer in `out`. An error only when the batch is in doubt:
// the piece's savepoint could not be set or released.
template <class T, class Body>
Status in_piece(StoreBatch& b, std::optional<Result<T>>& out, Body&& body) {
  Status piece = b.piece([&]() -> Status {
    out = body();
    if (!*out) return fail(out->error());
    return {};
  });
  if (!piece && (!out || out->has_value())) return piece;
  return {};
}

}  // namespace

struct JobWriter::Pending {
  virtual ~Pending() = default;
  std::uint64_t order = 0;  // set when handed over
  // Drops the progress saves its versioned changes from known rows make unneeded: those of its
  // jobs handed over before it (the engine's row it carries holds their progress).
  virtual void supersede(ProgressSaves&) const {}
  // Its share of the batch; an error only when the batch is in doubt.
  virtual Status apply(StoreBatch& b) = 0;
  // The batch was not committed: every answer is `e`.
  virtual void failed(const CoreError& e) = 0;
  // Posts the answer to whoever waits.
  virtual void answer() = 0;
};

namespace {

// Work whose caller waits for `Out`.
template <class Out>
struct Answered : JobWriter::Pending {
  std::optional<detail::Waiter<void(std::optional<Out>)>> waiter;
  std::optional<Out> out;
  void answer() override {
    if (waiter) std::move(*waiter).complete(std::move(out));
  }
};

// A versioned change writes its row with one statement or writes nothing (a history row's failure
// is only warned about): it fails alone without a savepoint of its own.
struct OneWrite final : Answered<Result<TransferJob>> {
  explicit OneWrite(JobWriter::Request r) : request(std::move(r)) {}
  JobWriter::Request request;
  void supersede(JobWriter::ProgressSaves& saves) const override {
    if (!request.known) return;
    if (auto it = saves.find(request.id); it != saves.end() && it->second.order < order) saves.erase(it);
  }
  Status apply(StoreBatch& b) override {
    out = zav::apply(b, request);
    return {};
  }
  void failed(const CoreError& e) override { out = fail(e); }
};

struct ManyWrites final : Answered<std::vector<Result<TransferJob>>> {
  explicit ManyWrites(std::vector<JobWriter::Request> r) : requests(std::move(r)) {}
  std::vector<JobWriter::Request> requests;
  Status apply(StoreBatch& b) override {
    out.emplace();
    out->reserve(requests.size());
    for (auto& r : requests)
      out->push_back(zav::apply(b, r));
    return {};
  }
  void failed(const CoreError& e) override { out.emplace(requests.size(), fail(e)); }
};

struct Run final : Answered<Status> {
  explicit Run(JobWriter::Work w) : work(std::move(w)) {}
  JobWriter::Work work;
  Status apply(StoreBatch& b) override {
    std::optional<Status> result;
    ZAV_TRY_VOID(in_piece(b, result, [&] { return work(b); }));
    out = std::move(*result);
    return {};
  }
  void failed(const CoreError& e) override { out = fail(e); }
};

}  // namespace

std::shared_ptr<JobWriter::State> JobWriter::make_state(std::shared_ptr<Store> store) {
  auto state = std::make_shared<State>();
  state->store = std::move(store);
  return state;
}

JobWriter::JobWriter(std::shared_ptr<Store> store)
    : state_(make_state(std::move(store))), thread_([state = state_] { loop(state); }) {}

JobWriter::~JobWriter() {
  {
    std::lock_guard lock(state_->m);
    state_->stopping = true;
  }
  state_->wake.notify_one();
  // An answer may drop the last owner on the writer's own thread; it ends by itself then.
  if (thread_.get_id() == std::this_thread::get_id())
    thread_.detach();
  else
    thread_.join();
}

std::uint64_t JobWriter::batches() const {
  std::lock_guard lock(state_->m);
  return state_->batches;
}

std::size_t JobWriter::waiting() const {
  std::lock_guard lock(state_->m);
  return state_->queue.size();
}

void JobWriter::submit(std::unique_ptr<Pending> p) {
  {
    std::lock_guard lock(state_->m);
    p->order = ++state_->handed_over;
    state_->queue.push_back(std::move(p));
  }
  state_->wake.notify_one();
}

template <class Out, class P, class... Args>
Task<Out> JobWriter::answer_of(Args... args) {
  auto initiation = [this](auto handler, std::unique_ptr<P> p) {
    p->waiter.emplace(std::move(handler));
    submit(std::move(p));
  };
  auto item = std::make_unique<P>(std::move(args)...);
  auto out = co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::optional<Out>)>(
      initiation, asio::use_awaitable, std::move(item));
  co_return std::move(*out);
}

Task<Result<TransferJob>> JobWriter::write(Request request) {
  co_return co_await answer_of<Result<TransferJob>, OneWrite>(std::move(request));
}

Task<std::vector<Result<TransferJob>>> JobWriter::write_all(std::vector<Request> requests) {
  if (requests.empty()) co_return std::vector<Result<TransferJob>>{};
  co_return co_await answer_of<std::vector<Result<TransferJob>>, ManyWrites>(std::move(requests));
}

Task<Status> JobWriter::run(Work work) {
  co_return co_await answer_of<Status, Run>(std::move(work));
}

void JobWriter::save_progress(std::string id, std::uint64_t bytes_done,
                              std::optional<std::uint64_t> bytes_total) {
  bool first = false;
  {
    std::lock_guard lock(state_->m);
    first = state_->progress.empty();
    if (first) state_->progress_due = std::chrono::steady_clock::now() + kProgressDelay;
    SavedProgress& saved = state_->progress[std::move(id)];
    // An absent total keeps the one an older save would have written.
    if (bytes_total) saved.bytes_total = bytes_total;
    saved.bytes_done = bytes_done;
    saved.order = ++state_->handed_over;
  }
  // Only to set the thread's time-out: the save itself waits for other work or its time.
  if (first) state_->wake.notify_one();
}

void JobWriter::loop(const std::shared_ptr<State>& state) {
  std::vector<std::unique_ptr<Pending>> batch;
  ProgressSaves progress;
  for (;;) {
    {
      std::unique_lock lock(state->m);
      for (;;) {
        if (state->stopping || !state->queue.empty()) break;
        if (state->progress.empty()) {
          state->wake.wait(lock);
        } else if (state->wake.wait_until(lock, state->progress_due) == std::cv_status::timeout) {
          break;
        }
      }
      if (state->queue.empty() && state->progress.empty()) return;  // stopping, nothing left
      batch.swap(state->queue);
      for (const auto& p : batch)
        p->supersede(state->progress);
      // The saves wait for their time (or the end), so that their jobs' next changes may still
      // make them unneeded; then all that wait go together.
      if (state->stopping || std::chrono::steady_clock::now() >= state->progress_due)
        progress.swap(state->progress);
    }
    if (batch.empty() && progress.empty()) continue;  // every save waiting was made unneeded
    run_batch(*state->store, batch, progress);
    progress.clear();
    {
      std::lock_guard lock(state->m);
      ++state->batches;
    }
    for (auto& p : batch)
      p->answer();
    batch.clear();
  }
}

void JobWriter::run_batch(Store& store, std::vector<std::unique_ptr<Pending>>& batch,
                          ProgressSaves& progress) {
  // The saves in the order they were handed over among the other work.
  std::vector<const ProgressSaves::value_type*> saves;
  saves.reserve(progress.size());
  for (const auto& entry : progress)
    saves.push_back(&entry);
  std::sort(saves.begin(), saves.end(), [](auto* a, auto* b) { return a->second.order < b->second.order; });
  const Status committed = store.batch([&](StoreBatch& b) -> Status {
    auto save = saves.begin();
    // One statement each, changing at most one row: no piece of their own.
    const auto save_before = [&](std::uint64_t order) {
      for (; save != saves.end() && (*save)->second.order < order; ++save) {
        const auto& [id, saved] = **save;
        if (auto s = b.set_job_progress(id, saved.bytes_done, saved.bytes_total); !s)
          ZAV_LOG_DEBUG("zav_core::engine", "progress of job {} not saved: {}", id, s.error().message());
      }
    };
    for (auto& p : batch) {
      save_before(p->order);
      ZAV_TRY_VOID(p->apply(b));
    }
    save_before(std::numeric_limits<std::uint64_t>::max());
    return {};
  });
  if (!committed) {
    for (auto& p : batch)
      p->failed(committed.error());
  }
}

}  // namespace zav
