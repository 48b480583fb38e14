// The one racing helper behind with_cancel and with_timeout: runs `work` against a `stopper` that
// completes when the work must give up. Whichever finishes first wins; the other gets a terminal
// cancel through its asio cancellation slot and is awaited until it has unwound (so clean-up in
// the work, e.g. closing a handle, has run when the race returns). When the stopper wins the result
// is `on_stop`. A Result<U> from the work is passed through as it is (no Result<Result<U>>), void
// work gives Status. An exception from the work is rethrown to the awaiter.
#pragma once

#include "core/async/task.hpp"
#include "core/error.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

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

template <class T>
Task<flat_result_t<T>> race(Task<T> work, Task<void> stopper, CoreError on_stop) {
  using namespace asio::experimental::awaitable_operators;
  auto r = co_await (std::move(work) || std::move(stopper));
  if (r.index() == 1) co_return fail(std::move(on_stop));
  if constexpr (std::is_void_v<T>) {
    co_return Status{};
  } else {
    co_return std::get<0>(std::move(r));
  }
}

}  // namespace zav::detail
