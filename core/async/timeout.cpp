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

Task<Status> sleep_for(Duration d, CancellationToken token) {
  co_return co_await with_cancel(std::move(token), detail::expire_after(d));
}

}  // namespace zav
