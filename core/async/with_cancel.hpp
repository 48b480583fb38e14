// with_cancel(token, task): runs `task` unless and until `token` is cancelled. Cancelled first (or
// already cancelled at the start, in which case the task never starts): CoreError::cancelled().
// A cancel reaches the task's pending asio operations through their cancellation slots, so timers,
// sockets and our primitives abort at once; with_cancel returns only after the task has unwound.
// Blocking work on the pool is not interrupted: such work polls the token itself.
#pragma once

#include "core/async/cancel.hpp"
#include "core/async/detail/race.hpp"

#include <boost/asio/post.hpp>

#include <memory>

namespace zav {

namespace detail {
// The token as a stopper of a race: its callback runs on the cancelling thread (at once when the
// token is cancelled already) and hands the firing to the race's strand.
struct ArmToken {
  CancellationToken token;
  CancelRegistration operator()(const std::shared_ptr<RaceStop>& stop,
                                const asio::any_io_executor& strand) const {
    return token.on_cancel([stop, strand] { asio::post(strand, [stop] { stop->fire(); }); });
  }
};
}  // namespace detail

template <class T>
Task<detail::flat_result_t<T>> with_cancel(CancellationToken token, Task<T> task) {
  if (token.is_cancelled()) co_return fail(CoreError::cancelled());
  // Named first: g++ 12 copies a braced temporary in a co_await expression bitwise and destroys it twice.
  detail::ArmToken arm{std::move(token)};
  co_return co_await detail::race(std::move(task), std::move(arm), CoreError::cancelled());
}

}  // namespace zav
