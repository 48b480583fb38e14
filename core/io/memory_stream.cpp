/*
 * Serves reads by copying from a borrowed span at a moving position, and gathers writes into a
 * vector up to its cap.
 */
#include "core/io/memory_stream.hpp"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

namespace zav {

Task<Result<std::size_t>> SpanSource::read(std::span<std::uint8_t> buf) {
  std::size_t n = std::min(buf.size(), data_.size() - pos_);
  if (n) std::memcpy(buf.data(), data_.data() + pos_, n);
  pos_ += n;
  co_return n;
}

Task<Result<std::size_t>> BufferSink::write(std::span<const std::uint8_t> data) {
  if (data.empty()) co_return std::size_t{0};
  std::size_t room = cap_ - bytes_.size();
  if (room == 0) {
    overflowed_ = true;
    co_return fail(CoreError::invalid(fmt::format("more than {} bytes", cap_)));
  }
  // With a cap of 10 and 8 bytes held, a write of 5 takes 2; the next non-empty write finds no
  // room and fails.
  std::size_t n = std::min(room, data.size());
  bytes_.insert(bytes_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  co_return n;
}

Task<Status> BufferSink::flush() {
  ++flushes_;
  co_return Status{};
}

}  // namespace zav
