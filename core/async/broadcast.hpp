// Broadcast channel: every receiver gets every value sent after it subscribed, in order.
// broadcast<T>(capacity) gives the sender; sender.subscribe() makes receivers.
//  - send(v) never waits: it hands a copy to every current receiver and answers how many there
//    are; with no receiver the value is dropped (0).
//  - The channel holds the last `capacity` values (at least 1). A receiver that falls further
//    behind loses the oldest: its next recv reports Lagged with the number it missed, and the
//    recv after that yields the oldest value still held.
//  - recv() is an asio operation (default: awaitable) completing with (error_code,
//    BroadcastRecv<T>): a value, Lagged(n), or Closed once every sender is gone and the receiver
//    has read all that is left. try_recv() never waits and reports Empty instead of waiting.
// Senders are copyable (the channel closes when the last copy goes); receivers are move-only.
// Cancellation: a recv cancelled through its slot completes with operation_aborted and loses
// nothing. Threads: every end may be used from any thread; one receiver is used by one task.
#pragma once

#include "core/async/detail/sender_count.hpp"
#include "core/async/detail/wait_queue.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zav {

template <class T>
class BroadcastRecv {
 public:
  enum class Kind { Value, Lagged, Closed, Empty };

  BroadcastRecv() = default;  // Closed
  static BroadcastRecv value_of(T v) { return BroadcastRecv(Kind::Value, std::move(v), 0); }
  static BroadcastRecv lagged_by(std::uint64_t n) { return BroadcastRecv(Kind::Lagged, std::nullopt, n); }
  static BroadcastRecv empty() { return BroadcastRecv(Kind::Empty, std::nullopt, 0); }

  Kind kind() const { return kind_; }
  bool is_value() const { return kind_ == Kind::Value; }
  bool is_lagged() const { return kind_ == Kind::Lagged; }
  bool is_closed() const { return kind_ == Kind::Closed; }
  bool is_empty() const { return kind_ == Kind::Empty; }
  // Lagged only: how many values this receiver missed.
  std::uint64_t missed() const { return missed_; }
  // Value only.
  T& value() & { return *value_; }
  T&& value() && { return std::move(*value_); }

 private:
  BroadcastRecv(Kind k, std::optional<T> v, std::uint64_t n) : kind_(k), value_(std::move(v)), missed_(n) {}
  Kind kind_ = Kind::Closed;
  std::optional<T> value_;
  std::uint64_t missed_ = 0;
};

namespace detail {

template <class T>
struct BroadcastState {
  using RecvSig = void(ErrorCode, BroadcastRecv<T>);
  using Waiters = WaitQueue<RecvSig, std::uint64_t*>;  // caught-up receivers, with their cursors

  explicit BroadcastState(std::size_t cap) : capacity(cap < 1 ? 1 : cap) {}

  std::mutex mutex;
  const std::size_t capacity;
  std::deque<T> ring;
  std::uint64_t head = 0;  // sequence number of ring.front()
  std::size_t senders = 1;
  std::size_t receivers = 0;
  Waiters waiters;

  std::uint64_t tail() const { return head + ring.size(); }

  // Caller holds `mutex`. What a receiver at `cursor` gets now; advances the cursor.
  BroadcastRecv<T> poll(std::uint64_t& cursor) {
    if (cursor < head) {
      const std::uint64_t missed = head - cursor;
      cursor = head;
      return BroadcastRecv<T>::lagged_by(missed);
    }
    if (cursor < tail()) return BroadcastRecv<T>::value_of(ring[cursor++ - head]);
    if (senders == 0) return BroadcastRecv<T>();
    return BroadcastRecv<T>::empty();
  }

  void on_senders_gone() {
    std::deque<typename Waiters::Node> ended;
    {
      std::lock_guard lock(mutex);
      ended = waiters.drain();  // parked receivers are caught up: nothing is left for them
    }
    for (auto& w : ended)
      std::move(w).complete(ErrorCode{}, BroadcastRecv<T>());
  }
};

}  // namespace detail

template <class T>
class BroadcastReceiver {
  using State = detail::BroadcastState<T>;

 public:
  BroadcastReceiver() = default;
  BroadcastReceiver(BroadcastReceiver&&) noexcept = default;
  BroadcastReceiver& operator=(BroadcastReceiver&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
      cursor_ = std::move(o.cursor_);
    }
    return *this;
  }
  ~BroadcastReceiver() { release(); }

  template <class Token = asio::use_awaitable_t<>>
  auto recv(Token&& token = {}) {
    using Sig = typename State::RecvSig;
    return asio::async_initiate<Token, Sig>(
        [](auto&& handler, std::shared_ptr<State> s, std::uint64_t* cursor) {
          if (!s) return detail::Waiter<Sig>(std::move(handler)).complete(ErrorCode{}, BroadcastRecv<T>());
          std::unique_lock lock(s->mutex);
          auto r = s->poll(*cursor);
          if (r.is_empty()) {
            detail::park(s, &State::waiters, detail::Waiter<Sig>(std::move(handler)), cursor,
                         detail::AbortWith<BroadcastRecv<T>>{});
            return;
          }
          lock.unlock();
          detail::Waiter<Sig>(std::move(handler)).complete(ErrorCode{}, std::move(r));
        },
        token, s_, cursor_.get());
  }

  BroadcastRecv<T> try_recv() {
    if (!s_) return BroadcastRecv<T>();
    std::lock_guard lock(s_->mutex);
    return s_->poll(*cursor_);
  }

 private:
  template <class U>
  friend class BroadcastSender;
  // Caller holds s->mutex.
  explicit BroadcastReceiver(std::shared_ptr<State> s)
      : s_(std::move(s)), cursor_(std::make_unique<std::uint64_t>(s_->tail())) {
    ++s_->receivers;
  }

  void release() {
    if (!s_) return;
    auto s = std::move(s_);
    std::optional<std::uint64_t> mine;
    std::optional<typename State::Waiters::Node> pending;
    std::deque<T> dropped;
    {
      std::lock_guard lock(s->mutex);
      // A recv still parked refers to our cursor: end it before the cursor goes.
      for (auto& w : s->waiters.nodes())
        if (w.extra == cursor_.get()) mine = w.id;
      if (mine) pending = s->waiters.take(*mine);
      if (--s->receivers == 0) {  // nobody is left to read what the ring holds
        dropped.swap(s->ring);
        s->head += dropped.size();
      }
    }
    if (pending) std::move(*pending).complete(ErrorCode(asio::error::operation_aborted), BroadcastRecv<T>());
  }

  std::shared_ptr<State> s_;
  std::unique_ptr<std::uint64_t> cursor_;
};

template <class T>
class BroadcastSender {
  using State = detail::BroadcastState<T>;

 public:
  BroadcastSender() = default;

  // Hands v to every current receiver (kept once, each receiver reads a copy); answers how many
  // there are (0: v was dropped).
  std::size_t send(T v) {
    auto& s = h_.state();
    if (!s) return 0;
    std::deque<std::pair<typename State::Waiters::Node, BroadcastRecv<T>>> woken;
    std::size_t n;
    {
      std::lock_guard lock(s->mutex);
      n = s->receivers;
      if (n == 0) return 0;
      s->ring.push_back(std::move(v));
      if (s->ring.size() > s->capacity) {
        s->ring.pop_front();
        ++s->head;
      }
      for (auto& w : s->waiters.drain()) {
        auto r = s->poll(*w.extra);
        woken.emplace_back(std::move(w), std::move(r));
      }
    }
    for (auto& [w, r] : woken)
      std::move(w).complete(ErrorCode{}, std::move(r));
    return n;
  }

  // A receiver of every value sent from now on.
  BroadcastReceiver<T> subscribe() const {
    auto& s = h_.state();
    if (!s) return {};
    std::lock_guard lock(s->mutex);
    return BroadcastReceiver<T>(s);
  }

  std::size_t receiver_count() const {
    auto& s = h_.state();
    if (!s) return 0;
    std::lock_guard lock(s->mutex);
    return s->receivers;
  }

 private:
  template <class U>
  friend BroadcastSender<U> broadcast(std::size_t capacity);
  explicit BroadcastSender(std::shared_ptr<State> s) : h_(std::move(s)) {}
  detail::SenderHandle<State> h_;
};

template <class T>
BroadcastSender<T> broadcast(std::size_t capacity) {
  return BroadcastSender<T>(std::make_shared<detail::BroadcastState<T>>(capacity));
}

}  // namespace zav
