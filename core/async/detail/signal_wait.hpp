// Waits on a plain signal that carries no value (Notify, CancellationToken): a wait completes with
// success when signalled, or with operation_aborted when cancelled through its slot. The owner's
// state has a `mutex` and a WaitQueue<SignalSig> named `waiters`; wait_queue.hpp's contract holds.
#pragma once

#include "core/async/detail/wait_queue.hpp"

#include <boost/asio/async_result.hpp>

#include <deque>
#include <memory>
#include <mutex>

namespace zav::detail {

using SignalSig = void(ErrorCode);
using SignalWaiter = Waiter<SignalSig>;
using SignalQueue = WaitQueue<SignalSig>;

// The asio operation for a primitive's wait: hands the waiter and the state to `start`, the
// primitive's own (out-of-line) start, so the header needs no complete State.
template <class Token, class State>
auto async_signal_wait(Token&& token, std::shared_ptr<State> state,
                       void (*start)(const std::shared_ptr<State>&, SignalWaiter)) {
  return asio::async_initiate<Token, SignalSig>(
      [start](auto handler, std::shared_ptr<State> s) { start(s, SignalWaiter(std::move(handler))); }, token,
      std::move(state));
}

// Completes the wait at once when `ready(state)` holds, else parks it. `ready` runs under the lock,
// so it may consume what it finds, and a signal that lands after the check finds the waiter parked.
template <class State, class Ready>
void start_signal_wait(const std::shared_ptr<State>& s, SignalWaiter w, Ready ready) {
  std::unique_lock lock(s->mutex);
  if (ready(*s)) {
    lock.unlock();
    std::move(w).complete(ErrorCode{});
    return;
  }
  park(s, &State::waiters, std::move(w), std::monostate{}, AbortWith<>{});
}

// Wakes every parked waiter with success. Takes the lock for the drain only.
template <class State>
void signal_all(State& s) {
  std::deque<SignalQueue::Node> woken;
  {
    std::lock_guard lock(s.mutex);
    woken = s.waiters.drain();
  }
  for (auto& w : woken)
    std::move(w).complete(ErrorCode{});
}

}  // namespace zav::detail
