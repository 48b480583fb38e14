// Parked operations of our async primitives (notify, mutex, channels, tokens): a FIFO of
// type-erased completion handlers, each with the work it keeps alive on its own executor.
//
// Contract: every WaitQueue member and park() run with the owning state's `mutex` held. A parked
// operation ends exactly once: completed by its owner (Parked::complete) or aborted through the
// asio cancellation slot of its handler (a cancel then removes it and completes it with
// operation_aborted). Completions are always posted to the handler's executor, never run inline,
// so no caller code ever runs under a primitive's lock and a waker never resumes a waiter on its
// own stack. The slot handler holds the owner weakly: a cancel arriving after the owner died, or
// after the operation already completed, does nothing.
#pragma once

#include "core/async/task.hpp"

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/system_executor.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace zav::detail {

// A waiting operation's completion handler, type-erased, with the executor it resumes on (the
// coroutine's own; the system executor for a plain callback without one). The executor also
// keeps the waiter's io_context from running out of work while it waits.
template <class Sig>
class Waiter {
 public:
  template <class Handler>
  requires(!std::is_same_v<std::remove_cvref_t<Handler>, Waiter>) explicit Waiter(Handler&& h)
      : executor_(asio::prefer(asio::get_associated_executor(h, asio::system_executor()),
                               asio::execution::outstanding_work.tracked)),
        handler_(std::forward<Handler>(h)) {}

  Waiter(Waiter&&) noexcept = default;
  // Boost 1.81's any_completion_handler move assignment wraps its argument as a new handler (which
  // recurses without end); a queue that takes a waiter out of its middle moves the others with
  // this, so it goes through the handler's move constructor and swap instead.
  Waiter& operator=(Waiter&& other) noexcept {
    executor_ = std::move(other.executor_);
    asio::any_completion_handler<Sig>(std::move(other.handler_)).swap(handler_);
    return *this;
  }

  asio::cancellation_slot slot() const { return asio::get_associated_cancellation_slot(handler_); }

  // Posts the completion: it never runs inside the caller.
  template <class... Args>
  void complete(Args&&... args) && {
    asio::post(executor_, asio::append(std::move(handler_), std::forward<Args>(args)...));
  }

 private:
  asio::any_io_executor executor_;
  asio::any_completion_handler<Sig> handler_;
};

template <class Sig, class Extra = std::monostate>
struct Parked {
  std::uint64_t id = 0;
  Waiter<Sig> waiter;
  Extra extra{};

  template <class... Args>
  void complete(Args&&... args) && {
    std::move(waiter).complete(std::forward<Args>(args)...);
  }
};

template <class Sig, class Extra = std::monostate>
class WaitQueue {
 public:
  using Node = Parked<Sig, Extra>;

  bool empty() const { return nodes_.empty(); }
  std::size_t size() const { return nodes_.size(); }
  std::uint64_t next_id() { return ++last_id_; }
  void push(Node n) { nodes_.push_back(std::move(n)); }
  std::deque<Node>& nodes() { return nodes_; }

  std::optional<Node> pop() {
    if (nodes_.empty()) return std::nullopt;
    Node n = std::move(nodes_.front());
    nodes_.pop_front();
    return n;
  }
  std::optional<Node> take(std::uint64_t id) {
    for (auto it = nodes_.begin(); it != nodes_.end(); ++it) {
      if (it->id != id) continue;
      Node n = std::move(*it);
      nodes_.erase(it);
      return n;
    }
    return std::nullopt;
  }
  std::deque<Node> drain() { return std::exchange(nodes_, {}); }

 private:
  std::deque<Node> nodes_;
  std::uint64_t last_id_ = 0;
};

// Parks `handler` in `owner->*queue` (caller holds owner->mutex) and arms its cancellation slot:
// a cancel of any type removes the node and hands it to `abort`, which completes it with
// operation_aborted.
template <class Owner, class Sig, class Extra, class Abort>
void park(const std::shared_ptr<Owner>& owner, WaitQueue<Sig, Extra> Owner::*queue, Waiter<Sig> waiter,
          Extra extra, Abort abort) {
  auto& q = (*owner).*queue;
  const std::uint64_t id = q.next_id();
  auto slot = waiter.slot();
  if (slot.is_connected()) {
    slot.assign([weak = std::weak_ptr<Owner>(owner), queue, id, abort](asio::cancellation_type type) {
      if (type == asio::cancellation_type::none) return;
      auto o = weak.lock();
      if (!o) return;
      std::optional<Parked<Sig, Extra>> node;
      {
        std::lock_guard lock(o->mutex);
        node = ((*o).*queue).take(id);
      }
      if (node) abort(std::move(*node));
    });
  }
  q.push(Parked<Sig, Extra>{id, std::move(waiter), std::move(extra)});
}

// The `abort` every primitive hands to park(): completes the node with operation_aborted and
// value-made results (no Guard, an empty optional, false, a closed BroadcastRecv ...).
template <class... Results>
struct AbortWith {
  template <class Node>
  void operator()(Node node) const {
    std::move(node).complete(ErrorCode(asio::error::operation_aborted), Results{}...);
  }
};

}  // namespace zav::detail
