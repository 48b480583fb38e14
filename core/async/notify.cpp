#include "core/async/notify.hpp"

namespace zav {

struct Notify::State {
  std::mutex mutex;
  bool permit = false;
  detail::WaitQueue<void(ErrorCode)> waiters;
};

Notify::Notify() : s_(std::make_shared<State>()) {}

void Notify::notify_one() const {
  std::optional<detail::WaitQueue<void(ErrorCode)>::Node> woken;
  {
    std::lock_guard lock(s_->mutex);
    woken = s_->waiters.pop();
    if (!woken) s_->permit = true;
  }
  if (woken) std::move(*woken).complete(ErrorCode{});
}

void Notify::notify_waiters() const {
  std::deque<detail::WaitQueue<void(ErrorCode)>::Node> woken;
  {
    std::lock_guard lock(s_->mutex);
    woken = s_->waiters.drain();
  }
  for (auto& w : woken)
    std::move(w).complete(ErrorCode{});
}

void Notify::start_wait(const std::shared_ptr<State>& s, detail::Waiter<void(ErrorCode)> w) {
  std::unique_lock lock(s->mutex);
  if (s->permit) {
    s->permit = false;
    lock.unlock();
    std::move(w).complete(ErrorCode{});
    return;
  }
  detail::park(s, &State::waiters, std::move(w), std::monostate{},
               [](auto node) { std::move(node).complete(ErrorCode(asio::error::operation_aborted)); });
}

}  // namespace zav
