/*
 * Wakes go to a parked waiter first and become the stored permit only when the queue is empty, so
 * a permit and a parked waiter never coexist.
 */
#include "core/async/notify.hpp"

#include <utility>

namespace zav {

struct Notify::State {
  std::mutex mutex;
  bool permit = false;
  detail::SignalQueue waiters;
};

Notify::Notify() : s_(std::make_shared<State>()) {}

void Notify::notify_one() const {
  std::optional<detail::SignalQueue::Node> woken;
  {
    std::lock_guard lock(s_->mutex);
    woken = s_->waiters.pop();
    // Two calls with nobody waiting leave one permit: the next wait completes at once, the one
    // after parks.
    if (!woken) s_->permit = true;
  }
  if (woken) std::move(*woken).complete(ErrorCode{});
}

void Notify::notify_waiters() const {
  detail::signal_all(*s_);
}

void Notify::start_wait(const std::shared_ptr<State>& s, detail::SignalWaiter w) {
  // A stored permit is taken by this wait.
  detail::start_signal_wait(s, std::move(w), [](State& st) { return std::exchange(st.permit, false); });
}

}  // namespace zav
