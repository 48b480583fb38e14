// The one racing helper behind with_cancel and with_timeout: runs `work` against a `stopper` that
// completes when the work must give up. Whichever finishes first wins; the other gets a terminal
// cancel through its asio cancellation slot and is awaited until it has unwound (so clean-up in
// the work, e.g. closing a handle, has run when the race returns). When the stopper wins and the work
// gave up, the result is `on_stop`. A stopper is a Task<bool>: true when it fired, false when it
// was cancelled (awaited with redirect_error, so losing throws nothing). A Result<U> from the work is passed
// through as it is (no Result<Result<U>>), void work gives Status. An exception from the work is rethrown to
// the awaiter.
#pragma once

#include "core/async/task.hpp"
#include "core/error.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace zav::detail {

template <class T>
struct Flat {
  using type = Result<T>;
};
template <class U>
struct Flat<Result<U>> {
  using type = Result<U>;
};
template <class T>
using flat_result_t = typename Flat<T>::type;

// The work's outcome is kept aside as it completes: when the stopper fires first but the work still
// finishes with a value (a channel handed it a value just before the cancel reached it), that value
// is returned rather than dropped; only a work that gave up yields `on_stop`. The stopper answers
// whether it fired (false: it was cancelled because the work won, or from outside) instead of
// throwing: an exception for every race that the work wins cost more than a short operation
// itself. An exception from the work (an outer cancel unwinding it) is rethrown unless the stopper
// fired, as before.
template <class T>
Task<flat_result_t<T>> race_here(Task<T> work, Task<bool> stopper, CoreError on_stop) {
  using namespace asio::experimental::awaitable_operators;
  using Out = flat_result_t<T>;
  std::optional<Out> done;
  std::exception_ptr thrown;
  bool fired = false;
  auto run = [](Task<T> w, std::optional<Out>& out, std::exception_ptr& ex) -> Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(w);
        out.emplace(Status{});
      } else {
        out.emplace(co_await std::move(w));
      }
    } catch (...) {
      ex = std::current_exception();
    }
  };
  auto watch = [](Task<bool> s, bool& out) -> Task<void> { out = co_await std::move(s); };
  (void)co_await (run(std::move(work), done, thrown) || watch(std::move(stopper), fired));
  if (thrown && !fired) std::rethrow_exception(thrown);
  if (done && (!fired || done->has_value())) co_return std::move(*done);
  co_return fail(std::move(on_stop));
}

// Asio's cancellation slots are not thread-safe: the winner cancels the loser from its own thread,
// so both sides must run on one strand, or a timer firing on another worker races its own cancel.
// A race already on a strand (a nested deadline) stays on it, so its outer cancel is serialised too.
template <class T>
Task<flat_result_t<T>> race(Task<T> work, Task<bool> stopper, CoreError on_stop) {
  using Strand = asio::strand<asio::any_io_executor>;
  auto ex = co_await asio::this_coro::executor;
  if (ex.template target<Strand>() != nullptr)
    co_return co_await race_here(std::move(work), std::move(stopper), std::move(on_stop));
  co_return co_await asio::co_spawn(
      Strand(ex), race_here(std::move(work), std::move(stopper), std::move(on_stop)), asio::use_awaitable);
}

}  // namespace zav::detail
