#include "core/fs/byte_stream.hpp"

namespace zav {

Task<Status> ByteSink::shutdown() {
  co_return Status{};
}

Task<Status> write_all(ByteSink& sink, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    auto wrote = co_await sink.write(data);
    if (!wrote && wrote.error().is(CoreError::Kind::Io) && wrote.error().io.kind == IoKind::Interrupted)
      continue;
    if (!wrote) co_return fail(std::move(wrote.error()));
    std::size_t n = *wrote;
    if (n == 0) co_return fail(CoreError::io_error({IoKind::WriteZero, "failed to write whole buffer"}));
    data = data.subspan(std::min(n, data.size()));
  }
  co_return Status{};
}

}  // namespace zav
