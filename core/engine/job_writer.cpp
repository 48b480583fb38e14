#include "core/engine/job_writer.hpp"

#include "core/async/detail/wait_queue.hpp"
#include "core/engine/job_state.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zav {

namespace {

using Sig = void(std::optional<Result<TransferJob>>);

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
      row = *r.known;
    } else {
      ZAV_TRY(row, b.get_job(r.id));
    }
    const JobState before = row.state;
    r.change(row);
    if (!can_transition(before, row.state)) return fail(transition_error(before, row.state));
    if (auto w = b.update_job(row); !w) {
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

}  // namespace

struct JobWriter::Pending {
  Request request;
  detail::Waiter<Sig> waiter;
  std::optional<Result<TransferJob>> result;
};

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

Task<Result<TransferJob>> JobWriter::write(Request request) {
  auto enqueue = [this](auto handler, Request r) {
    auto p = std::make_unique<Pending>(Pending{std::move(r), detail::Waiter<Sig>(std::move(handler)), {}});
    {
      std::lock_guard lock(state_->m);
      state_->queue.push_back(std::move(p));
    }
    state_->wake.notify_one();
  };
  auto out = co_await asio::async_initiate<const asio::use_awaitable_t<>, Sig>(enqueue, asio::use_awaitable,
                                                                               std::move(request));
  co_return std::move(*out);
}

void JobWriter::loop(const std::shared_ptr<State>& state) {
  std::vector<std::unique_ptr<Pending>> batch;
  for (;;) {
    {
      std::unique_lock lock(state->m);
      state->wake.wait(lock, [&] { return state->stopping || !state->queue.empty(); });
      if (state->queue.empty()) return;  // stopping, nothing left
      batch.swap(state->queue);
    }
    run_batch(*state->store, batch);
    {
      std::lock_guard lock(state->m);
      ++state->batches;
    }
    for (auto& p : batch)
      std::move(p->waiter).complete(std::move(p->result));
    batch.clear();
  }
}

void JobWriter::run_batch(Store& store, std::vector<std::unique_ptr<Pending>>& batch) {
  const Status committed = store.batch([&](StoreBatch& b) -> Status {
    for (auto& p : batch) {
      Status piece = b.piece([&]() -> Status {
        p->result = apply(b, p->request);
        if (!*p->result) return fail(p->result->error());
        return {};
      });
      // A piece whose savepoint could not be set or released leaves the transaction in doubt.
      if (!piece && (!p->result || p->result->has_value())) return piece;
    }
    return {};
  });
  if (!committed) {
    for (auto& p : batch)
      p->result = fail(committed.error());
  }
}

}  // namespace zav
