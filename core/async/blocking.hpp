// run_blocking(fn): runs fn() on the process-wide blocking pool (disk, libssh, the secret store:
// anything that would stall a runtime worker) and resumes the awaiting coroutine on its own
// executor with fn's result.
//
// The pool is the live Runtime's blocking pool, or a small default pool when no Runtime exists
// (tests, tools), so any code may call this without plumbing. Errors: an exception thrown by fn
// never crashes the process. If fn returns Result<T>, the exception becomes a CoreError
// (error_from_exception); otherwise it is rethrown in the awaiting coroutine. Cancellation: fn is
// never interrupted and the awaiter is resumed only once fn has returned (fn may refer to the
// awaiter's locals); long work polls a CancellationToken itself.
#pragma once

#include "core/async/task.hpp"
#include "core/error.hpp"

#include "core/async/detail/wait_queue.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace zav {

asio::thread_pool& blocking_pool();
// The Runtime makes its pool the process-wide one while it lives (first one wins).
void set_blocking_pool(asio::thread_pool* pool);
void clear_blocking_pool(asio::thread_pool* pool);

// The one mapping of a stray exception to CoreError: system errors keep their error code (and so
// their I/O kind), allocation failure is OutOfMemory, anything else an I/O error "Other" with its text.
CoreError error_from_exception(std::exception_ptr e);

namespace detail {
template <class T>
struct IsResult : std::false_type {};
template <class U>
struct IsResult<Result<U>> : std::true_type {};

// Posts `job` to the blocking pool; `job` runs there and then completes the handler itself.
void post_blocking(std::move_only_function<void()> job);
}  // namespace detail

template <class F>
auto run_blocking(F fn) -> Task<std::invoke_result_t<F&>> {
  using R = std::invoke_result_t<F&>;
  using Value = std::conditional_t<std::is_void_v<R>, std::monostate, R>;
  using Sig = void(std::exception_ptr, std::optional<Value>);
  auto initiate = [](auto handler, F fn) {
    detail::post_blocking([fn = std::move(fn), w = detail::Waiter<Sig>(std::move(handler))]() mutable {
      std::exception_ptr error;
      std::optional<Value> value;
      try {
        if constexpr (std::is_void_v<R>) {
          fn();
          value.emplace();
        } else {
          value.emplace(fn());
        }
      } catch (...) {
        if constexpr (detail::IsResult<R>::value) {
          value.emplace(fail(error_from_exception(std::current_exception())));
        } else {
          error = std::current_exception();
        }
      }
      std::move(w).complete(error, std::move(value));
    });
  };
  auto out = co_await asio::async_initiate<const asio::use_awaitable_t<>, Sig>(
      std::move(initiate), asio::use_awaitable, std::move(fn));
  if constexpr (!std::is_void_v<R>) co_return std::move(*out);
}

}  // namespace zav
