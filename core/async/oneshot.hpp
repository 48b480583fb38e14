// One-shot channel: carries at most one value from one sender to one receiver (a login prompt's
// answer, a reply to a request). oneshot<T>() gives the two ends; both are move-only.
//  - OneshotSender::send(v): hands v over; false when the receiver is gone (v is dropped).
//    A sender dropped without sending closes the channel.
//  - OneshotReceiver::recv(): asio operation (default: awaitable) completing with
//    (error_code, optional<T>): the value, or nullopt when the sender was dropped unsent;
//    operation_aborted when cancelled through its slot (the value, if it arrives later, stays
//    for a next recv). try_recv() never waits.
// Threads: the two ends may live on different threads.
#pragma once

#include "core/async/detail/wait_queue.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zav {

namespace detail {
template <class T>
struct OneshotState {
  std::mutex mutex;
  std::optional<T> value;
  bool sender_done = false;  // sent or dropped
  bool receiver_gone = false;
  WaitQueue<void(ErrorCode, std::optional<T>)> waiter;
};
}  // namespace detail

template <class T>
class OneshotSender;
template <class T>
class OneshotReceiver;
template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot();

template <class T>
class OneshotSender {
 public:
  OneshotSender() = default;
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& o) noexcept {
    if (this != &o) {
      close();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~OneshotSender() { close(); }

  bool send(T v) {
    if (!s_) return false;
    auto s = std::move(s_);
    std::optional<typename decltype(s->waiter)::Node> w;
    {
      std::lock_guard lock(s->mutex);
      s->sender_done = true;
      if (s->receiver_gone) return false;
      w = s->waiter.pop();
      if (!w) s->value.emplace(std::move(v));
    }
    if (w) std::move(*w).complete(ErrorCode{}, std::optional<T>(std::move(v)));
    return true;
  }
  bool is_closed() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mutex);
    return s_->receiver_gone;
  }

 private:
  friend std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot<T>();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : s_(std::move(s)) {}
  void close() {
    if (!s_) return;
    auto s = std::move(s_);
    std::optional<typename decltype(s->waiter)::Node> w;
    {
      std::lock_guard lock(s->mutex);
      s->sender_done = true;
      w = s->waiter.pop();
    }
    if (w) std::move(*w).complete(ErrorCode{}, std::optional<T>());
  }
  std::shared_ptr<detail::OneshotState<T>> s_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~OneshotReceiver() { release(); }

  template <class Token = asio::use_awaitable_t<>>
  auto recv(Token&& token = {}) {
    using Sig = void(ErrorCode, std::optional<T>);
    return asio::async_initiate<Token, Sig>(
        [](auto&& handler, std::shared_ptr<detail::OneshotState<T>> s) {
          if (!s) return detail::Waiter<Sig>(std::move(handler)).complete(ErrorCode{}, std::optional<T>());
          std::unique_lock lock(s->mutex);
          if (s->value || s->sender_done) {
            std::optional<T> v = std::exchange(s->value, std::nullopt);
            lock.unlock();
            return detail::Waiter<Sig>(std::move(handler)).complete(ErrorCode{}, std::move(v));
          }
          detail::park(s, &detail::OneshotState<T>::waiter, detail::Waiter<Sig>(std::move(handler)),
                       std::monostate{}, detail::AbortWith<std::optional<T>>{});
        },
        token, s_);
  }

  // The value if it is there now; nullopt otherwise (not sent yet, or closed).
  std::optional<T> try_recv() {
    if (!s_) return std::nullopt;
    std::lock_guard lock(s_->mutex);
    return std::exchange(s_->value, std::nullopt);
  }

 private:
  friend std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot<T>();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : s_(std::move(s)) {}
  void release() {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    s_->receiver_gone = true;
    s_->value.reset();
  }
  std::shared_ptr<detail::OneshotState<T>> s_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto s = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(s), OneshotReceiver<T>(s)};
}

}  // namespace zav
