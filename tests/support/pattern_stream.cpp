/*
 * Produces and checks streams whose bytes follow from their position, so large transfers can be
 * verified without keeping their content.
 */
#include "tests/support/pattern_stream.hpp"

#include <algorithm>

namespace zav::test {

Task<Result<std::size_t>> PatternSource::read(std::span<std::uint8_t> buf) {
  // Bytes before the failure point are delivered first: with size 10, failure after 4 and a buffer
  // of 8, one read gives 4 bytes and the next fails.
  if (fail_after_ && pos_ >= *fail_after_)
    co_return fail(CoreError::io_error({IoKind::Other, "the test source broke"}));
  std::uint64_t end = size_;
  if (fail_after_) end = std::min(end, *fail_after_);
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(buf.size(), end - pos_));
  for (std::size_t i = 0; i < n; ++i)
    buf[i] = pattern_byte(pos_ + i);
  pos_ += n;
  co_return n;
}

void CountingSink::take(std::span<const std::uint8_t> data) {
  if (expect_ != Expect::Anything) {
    const bool zeros = expect_ == Expect::Zeros;
    // The first mismatch ends the comparison for good, but bytes are still counted.
    for (std::size_t i = 0; i < data.size() && intact_; ++i)
      if (data[i] != (zeros ? 0 : pattern_byte(from_ + count_ + i))) intact_ = false;
  }
  count_ += data.size();
  largest_ = std::max(largest_, data.size());
}

Task<Result<std::size_t>> CountingSink::write(std::span<const std::uint8_t> data) {
  take(data);
  co_return data.size();
}

Task<Status> CountingSink::write_chunk(OwnedChunk chunk) {
  take(chunk.bytes());
  co_return Status{};
}

Task<Status> CountingSink::flush() {
  ++flushes_;
  co_return Status{};
}

}  // namespace zav::test
