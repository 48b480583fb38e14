// Multi-producer, single-consumer channels: values arrive in the order they were sent.
//  - channel<T>(capacity): bounded (capacity at least 1). ChannelSender::send(v) is an asio
//    operation (default: awaitable) that waits for room and completes with (error_code, bool):
//    true once v is in the channel, false when the channel is closed (v is dropped). Waiting
//    senders get room in the order they came.
//  - unbounded_channel<T>(): UnboundedSender::send(v) never waits; false when closed.
//  - ChannelReceiver::recv() completes with (error_code, optional<T>): the next value, or nullopt
//    once the channel is closed (or every sender is gone) and drained.
// Senders are copyable (each copy counts as a sender); the receiver is move-only. close() on either
// side refuses further sends; values already in the channel may still be received. Dropping the
// receiver closes the channel and drops what it held.
// Cancellation: a send or recv cancelled through its cancellation slot completes with
// operation_aborted and takes nothing: a cancelled send's value is dropped, never half-delivered.
// Threads: every end may be used from any thread.
#pragma once

#include "core/async/detail/sender_count.hpp"
#include "core/async/detail/wait_queue.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace zav {

enum class TrySend { Sent, Full, Closed };

namespace detail {

template <class T>
struct ChannelState {
  using RecvSig = void(ErrorCode, std::optional<T>);
  using SendSig = void(ErrorCode, bool);

  explicit ChannelState(std::size_t cap) : capacity(cap < 1 ? 1 : cap) {}

  std::mutex mutex;
  const std::size_t capacity;
  std::deque<T> buffer;
  std::size_t senders = 1;
  bool closed = false;
  WaitQueue<RecvSig> receivers;
  WaitQueue<SendSig, std::optional<T>> blocked;  // full-channel senders, parked with their value

  // Caller holds `mutex`. Hands v to a waiting receiver or the buffer. On Sent, `wake` holds the
  // receiver to complete (outside the lock) with `v`; on Full or Closed v is left untouched.
  TrySend push(T& v, std::optional<typename WaitQueue<RecvSig>::Node>& wake) {
    if (closed) return TrySend::Closed;
    wake = receivers.pop();
    if (wake) return TrySend::Sent;
    if (buffer.size() >= capacity) return TrySend::Full;
    buffer.push_back(std::move(v));
    return TrySend::Sent;
  }

  void on_senders_gone() {
    std::deque<typename WaitQueue<RecvSig>::Node> ended;
    {
      std::lock_guard lock(mutex);
      if (buffer.empty()) ended = receivers.drain();
    }
    for (auto& r : ended)
      std::move(r).complete(ErrorCode{}, std::optional<T>());
  }

  void close() {
    std::deque<typename WaitQueue<SendSig, std::optional<T>>::Node> refused;
    std::deque<typename WaitQueue<RecvSig>::Node> ended;
    {
      std::lock_guard lock(mutex);
      closed = true;
      refused = blocked.drain();
      if (buffer.empty()) ended = receivers.drain();
    }
    for (auto& s : refused)
      std::move(s).complete(ErrorCode{}, false);
    for (auto& r : ended)
      std::move(r).complete(ErrorCode{}, std::optional<T>());
  }
};

// What bounded and unbounded senders share: the sender count, close and the non-waiting send.
template <class T>
class SenderBase {
 public:
  void close() {
    if (auto& s = h_.state()) s->close();
  }
  bool is_closed() const {
    auto& s = h_.state();
    if (!s) return true;
    std::lock_guard lock(s->mutex);
    return s->closed;
  }

 protected:
  SenderBase() = default;
  explicit SenderBase(std::shared_ptr<ChannelState<T>> s) : h_(std::move(s)) {}
  const std::shared_ptr<ChannelState<T>>& state() const { return h_.state(); }

  // Sends without waiting: Sent, Full (bounded only) or Closed. v is moved from only on Sent.
  TrySend try_send_now(T& v) {
    auto& s = h_.state();
    if (!s) return TrySend::Closed;
    std::optional<typename WaitQueue<typename ChannelState<T>::RecvSig>::Node> wake;
    TrySend r;
    {
      std::lock_guard lock(s->mutex);
      r = s->push(v, wake);
    }
    if (wake) std::move(*wake).complete(ErrorCode{}, std::optional<T>(std::move(v)));
    return r;
  }

 private:
  SenderHandle<ChannelState<T>> h_;
};

}  // namespace detail

template <class T>
class ChannelSender;
template <class T>
class UnboundedSender;
template <class T>
class ChannelReceiver;
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> channel(std::size_t capacity);
template <class T>
std::pair<UnboundedSender<T>, ChannelReceiver<T>> unbounded_channel();

template <class T>
class ChannelSender : public detail::SenderBase<T> {
 public:
  ChannelSender() = default;

  template <class Token = asio::use_awaitable_t<>>
  auto send(T v, Token&& token = {}) {
    using Sig = void(ErrorCode, bool);
    return asio::async_initiate<Token, Sig>(
        [](auto&& handler, std::shared_ptr<detail::ChannelState<T>> s, T v) {
          if (!s) return detail::Waiter<Sig>(std::move(handler)).complete(ErrorCode{}, false);
          std::optional<typename detail::WaitQueue<typename detail::ChannelState<T>::RecvSig>::Node> wake;
          std::unique_lock lock(s->mutex);
          const TrySend r = s->push(v, wake);
          if (r == TrySend::Full) {
            detail::park(s, &detail::ChannelState<T>::blocked, detail::Waiter<Sig>(std::move(handler)),
                         std::optional<T>(std::move(v)), detail::AbortWith<bool>{});
            return;
          }
          lock.unlock();
          if (wake) std::move(*wake).complete(ErrorCode{}, std::optional<T>(std::move(v)));
          detail::Waiter<Sig>(std::move(handler)).complete(ErrorCode{}, r == TrySend::Sent);
        },
        token, this->state(), std::move(v));
  }
  TrySend try_send(T& v) { return this->try_send_now(v); }

 private:
  friend std::pair<ChannelSender<T>, ChannelReceiver<T>> channel<T>(std::size_t);
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> s) : detail::SenderBase<T>(std::move(s)) {}
};

template <class T>
class UnboundedSender : public detail::SenderBase<T> {
 public:
  UnboundedSender() = default;
  bool send(T v) { return this->try_send_now(v) == TrySend::Sent; }

 private:
  friend std::pair<UnboundedSender<T>, ChannelReceiver<T>> unbounded_channel<T>();
  explicit UnboundedSender(std::shared_ptr<detail::ChannelState<T>> s)
      : detail::SenderBase<T>(std::move(s)) {}
};

template <class T>
class ChannelReceiver {
  using State = detail::ChannelState<T>;

 public:
  ChannelReceiver() = default;
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& o) noexcept {
    if (this != &o) {
      release();
      s_ = std::move(o.s_);
    }
    return *this;
  }
  ~ChannelReceiver() { release(); }

  template <class Token = asio::use_awaitable_t<>>
  auto recv(Token&& token = {}) {
    using Sig = typename State::RecvSig;
    return asio::async_initiate<Token, Sig>(
        [](auto&& handler, std::shared_ptr<State> s) {
          if (!s) return detail::Waiter<Sig>(std::move(handler)).complete(ErrorCode{}, std::optional<T>());
          std::unique_lock lock(s->mutex);
          if (s->buffer.empty() && !s->closed && s->senders > 0) {
            detail::park(s, &State::receivers, detail::Waiter<Sig>(std::move(handler)), std::monostate{},
                         detail::AbortWith<std::optional<T>>{});
            return;
          }
          auto [value, room] = take(*s);
          lock.unlock();
          if (room) std::move(*room).complete(ErrorCode{}, true);
          detail::Waiter<Sig>(std::move(handler)).complete(ErrorCode{}, std::move(value));
        },
        token, s_);
  }

  // The next value if one is there now; nullopt when empty or closed (see is_closed()).
  std::optional<T> try_recv() {
    if (!s_) return std::nullopt;
    std::unique_lock lock(s_->mutex);
    auto [value, room] = take(*s_);
    lock.unlock();
    if (room) std::move(*room).complete(ErrorCode{}, true);
    return std::move(value);
  }

  // True once nothing more can arrive: closed (or every sender gone) and drained.
  bool is_closed() const {
    if (!s_) return true;
    std::lock_guard lock(s_->mutex);
    return s_->buffer.empty() && (s_->closed || s_->senders == 0);
  }
  void close() {
    if (s_) s_->close();
  }

 private:
  friend std::pair<ChannelSender<T>, ChannelReceiver<T>> channel<T>(std::size_t);
  friend std::pair<UnboundedSender<T>, ChannelReceiver<T>> unbounded_channel<T>();
  explicit ChannelReceiver(std::shared_ptr<State> s) : s_(std::move(s)) {}

  using SendNode = typename detail::WaitQueue<typename State::SendSig, std::optional<T>>::Node;
  // Caller holds the lock. Takes the oldest value and, as that frees a place, moves the oldest
  // blocked sender's value in; that sender is returned to be completed outside the lock.
  static std::pair<std::optional<T>, std::optional<SendNode>> take(State& s) {
    if (s.buffer.empty()) return {};
    std::optional<T> v(std::move(s.buffer.front()));
    s.buffer.pop_front();
    std::optional<SendNode> room = s.blocked.pop();
    if (room) s.buffer.push_back(std::move(*room->extra));
    return {std::move(v), std::move(room)};
  }

  void release() {
    if (!s_) return;
    auto s = std::move(s_);
    s->close();
    std::deque<T> dropped;
    {
      std::lock_guard lock(s->mutex);
      dropped.swap(s->buffer);
    }
  }
  std::shared_ptr<State> s_;
};

template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> channel(std::size_t capacity) {
  auto s = std::make_shared<detail::ChannelState<T>>(capacity);
  return std::pair<ChannelSender<T>, ChannelReceiver<T>>(ChannelSender<T>(s), ChannelReceiver<T>(s));
}

template <class T>
std::pair<UnboundedSender<T>, ChannelReceiver<T>> unbounded_channel() {
  auto s = std::make_shared<detail::ChannelState<T>>(std::numeric_limits<std::size_t>::max());
  return std::pair<UnboundedSender<T>, ChannelReceiver<T>>(UnboundedSender<T>(s), ChannelReceiver<T>(s));
}

}  // namespace zav
