// The thread that owns one SSH connection. A libssh session is not thread-safe, so every libssh
// call of a connection (and of its channels) runs on that connection's loop thread; coroutines
// hand work to it and await the answer without blocking a runtime worker.
//
// The loop runs posted jobs, then gives each registered source a turn, then polls the sources'
// descriptors (plus its own wake-up descriptor) until one is ready or the earliest deadline of a
// source passes. Sources are not thread-safe: add, remove and call them on the loop thread only.
//
// `PendingCalls::call` awaits a step function that the loop retries on every turn until it
// answers: that is how non-blocking libssh calls (which answer "again" until the server has
// replied) are awaited. Cancelling the awaiting coroutine (asio cancellation slot) drops the step
// at the next turn and answers CoreError::Cancelled; the step is never called after that.
// Lifetime: whoever owns a PendingCalls destroys its SshLoop (joining the thread) first.
#pragma once

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/async/runtime.hpp"
#include "core/error.hpp"

namespace zav::ssh {

using LoopClock = std::chrono::steady_clock;

class LoopSource {
 public:
  virtual ~LoopSource() = default;
  // The descriptor to poll and the events wanted (-1 / 0: none this round).
  virtual int poll_fd() const = 0;
  virtual short poll_events() const = 0;
  // When the source wants a turn even without activity (time_point::max(): never).
  virtual LoopClock::time_point next_deadline() const { return LoopClock::time_point::max(); }
  // Called on every loop round with the events seen on poll_fd() (0 when none).
  virtual void turn(short revents) = 0;
};

// Posts to a loop while it exists; a no-op after it is gone. Thread-safe.
class LoopGate {
 public:
  bool post(std::function<void()> job);

 private:
  friend class SshLoop;
  std::mutex mutex_;
  class SshLoop* loop_ = nullptr;
};

class SshLoop {
 public:
  SshLoop();
  // Stops and joins the thread; queued jobs that have not run yet run first.
  ~SshLoop();
  // The same, while the object stays in place (its owner may still be reached from those jobs).
  // Idempotent; not from the loop thread.
  void shutdown();
  SshLoop(const SshLoop&) = delete;
  SshLoop& operator=(const SshLoop&) = delete;

  // Runs `job` on the loop thread soon. Thread-safe.
  void post(std::function<void()> job);
  const std::shared_ptr<LoopGate>& gate() const { return gate_; }
  bool in_loop() const { return std::this_thread::get_id() == thread_.get_id(); }

  void add_source(LoopSource* source);     // loop thread only
  void remove_source(LoopSource* source);  // loop thread only

 private:
  void run();
  void wake();

  int wake_fd_ = -1;
  std::mutex mutex_;
  std::vector<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<LoopSource*> sources_;
  std::shared_ptr<LoopGate> gate_;
  std::thread thread_;
};

// One awaited operation on the loop: the loop answers it once with `complete`; a cancellation of
// the awaiting coroutine runs `on_cancel` (if set) on the loop and answers CoreError::Cancelled.
// Everything here but the constructor runs on the loop thread.
template <class T>
class LoopCompletion {
 public:
  explicit LoopCompletion(std::function<void(Result<T>)> deliver) : deliver_(std::move(deliver)) {}
  bool done() const { return done_; }
  void complete(Result<T> r) {
    if (done_) return;
    done_ = true;
    on_cancel = nullptr;
    auto d = std::move(deliver_);
    d(std::move(r));
  }
  void cancel() {
    if (done_) return;
    if (on_cancel) on_cancel();
    complete(std::unexpected(CoreError::cancelled()));
  }
  std::function<void()> on_cancel;

 private:
  std::function<void(Result<T>)> deliver_;
  bool done_ = false;
};

template <class T>
using CompletionPtr = std::shared_ptr<LoopCompletion<T>>;

// Awaits an operation that `begin` starts on the loop of `gate` and that answers through the
// completion it is given. A loop that is gone answers CoreError::Connection.
// `interrupt` (optional) runs on the cancelling thread itself, before the cancel is posted: for an
// operation that may block the loop thread (a libssh call waiting on a socket of ours), it unblocks
// the loop so the cancel can run. It may be called after the operation ended.
template <class T>
Task<Result<T>> loop_operation(std::shared_ptr<LoopGate> gate, std::function<void(CompletionPtr<T>)> begin,
                               std::function<void()> interrupt = {}) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(Result<T>)>(
      [gate = std::move(gate), begin = std::move(begin),
       interrupt = std::move(interrupt)](auto handler) mutable {
        auto work =
            asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
        auto slot = asio::get_associated_cancellation_slot(handler);
        auto h = std::make_shared<decltype(handler)>(std::move(handler));
        auto c = std::make_shared<LoopCompletion<T>>([h, work](Result<T> r) {
          asio::post(work, [h, r = std::move(r)]() mutable { (*h)(std::move(r)); });
        });
        // Never cleared: a late cancellation finds the completion done and does nothing.
        if (slot.is_connected())
          slot.assign([c, gate, interrupt](asio::cancellation_type) {
            if (interrupt) interrupt();
            gate->post([c] { c->cancel(); });
          });
        if (!gate->post([c, begin = std::move(begin)] { begin(c); }))
          asio::post(work, [h]() mutable {
            (*h)(Result<T>(std::unexpected(CoreError::connection("the connection is closed"))));
          });
      },
      asio::use_awaitable);
}

// The pending steps of one connection, retried on every turn of its loop.
class PendingCalls {
 public:
  explicit PendingCalls(SshLoop& loop) : gate_(loop.gate()) {}

  // Awaits `step`, run on the loop until it answers a value. `interrupt`: as for loop_operation.
  template <class T>
  Task<Result<T>> call(std::function<std::optional<Result<T>>()> step, std::function<void()> interrupt = {}) {
    std::function<void(CompletionPtr<T>)> begin = [this, step = std::move(step)](CompletionPtr<T> c) mutable {
      auto shared_step = std::make_shared<std::function<std::optional<Result<T>>()>>(std::move(step));
      Entry e;
      e.try_once = [shared_step, c] {
        if (c->done()) return true;
        auto r = (*shared_step)();
        if (!r) return false;
        c->complete(std::move(*r));
        return true;
      };
      e.fail = [c](const CoreError& err) { c->complete(std::unexpected(err)); };
      auto id = ++next_id_;
      e.id = id;
      c->on_cancel = [this, id] { std::erase_if(steps_, [id](const Entry& x) { return x.id == id; }); };
      admit(std::move(e));
    };
    return loop_operation<T>(gate_, std::move(begin), std::move(interrupt));
  }
  // Runs `fn` once on the loop and awaits its answer.
  template <class T>
  Task<Result<T>> run(std::function<Result<T>()> fn) {
    return call<T>([fn = std::move(fn)]() -> std::optional<Result<T>> { return fn(); });
  }

  // Loop thread: gives every pending step one try.
  void retry_all();
  bool empty() const { return steps_.empty(); }
  // Loop thread: answers every pending step, and every later call, with `error`.
  void close(const CoreError& error);

 private:
  struct Entry {
    std::uint64_t id = 0;
    std::function<bool()> try_once;              // true once it has answered
    std::function<void(const CoreError&)> fail;  // answer with an error instead
  };

  void admit(Entry e);

  std::shared_ptr<LoopGate> gate_;
  std::vector<Entry> steps_;
  std::uint64_t next_id_ = 0;
  std::optional<CoreError> closed_;
};

}  // namespace zav::ssh
