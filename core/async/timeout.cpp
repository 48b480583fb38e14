#include "core/async/timeout.hpp"

#include "core/async/with_cancel.hpp"

#include <fmt/format.h>

namespace zav {

CoreError timeout_error(Duration d) {
  // Built field by field: the kind and text are all a deadline has to say.
  CoreError e;
  e.kind = CoreError::Kind::Io;
  e.io = IoError{
      IoKind::TimedOut,
      fmt::format("timed out after {} ms", std::chrono::duration_cast<std::chrono::milliseconds>(d).count())};
  return e;
}

namespace {

// The pause itself: an outer cancel unwinds it (and its caller) as an exception.
Task<void> pause(Duration d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace

Task<Status> sleep_for(Duration d, CancellationToken token) {
  co_return co_await with_cancel(std::move(token), pause(d));
}

}  // namespace zav
