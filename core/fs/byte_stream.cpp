#include "core/fs/byte_stream.hpp"

namespace zav {

Task<Status> ByteSink::shutdown() {
  co_return Status{};
}

Task<Status> write_all(ByteSink& sink, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    ZAV_CO_TRY(std::size_t n, co_await sink.write(data));
    if (n == 0) co_return fail(CoreError::io_error({IoKind::WriteZero, "failed to write whole buffer"}));
    data = data.subspan(std::min(n, data.size()));
  }
  co_return Status{};
}

}  // namespace zav
