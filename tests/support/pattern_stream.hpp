// Byte streams for large-body tests that hold no body in memory: a source yielding `size` bytes of
// a repeating pattern (optionally failing with an error after `fail_after` bytes) and a sink that
// counts what it gets and may check it against the same pattern.
#pragma once

#include <cstdint>
#include <optional>

#include "core/io/byte_stream.hpp"

namespace zav::test {

// The byte at `offset` of the pattern.
inline std::uint8_t pattern_byte(std::uint64_t offset) {
  return static_cast<std::uint8_t>((offset * 7 + offset / 251) & 0xff);
}

class PatternSource final : public ByteSource {
 public:
  explicit PatternSource(std::uint64_t size, std::optional<std::uint64_t> fail_after = {})
      : size_(size), fail_after_(fail_after) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override;
  std::uint64_t position() const { return pos_; }

 private:
  std::uint64_t size_, pos_ = 0;
  std::optional<std::uint64_t> fail_after_;
};

class CountingSink final : public ByteSink {
 public:
  // What the bytes are checked against: the pattern, zeros, or nothing (counting only, as fast as
  // a sink can be).
  enum class Expect { Pattern, Zeros, Anything };
  // `from`: the pattern's offset of the first byte expected. `whole`: the sink takes chunks (keeps
  // the writer's buffers) as the engine's pipe and the disk's write-behind do.
  explicit CountingSink(Expect expect = Expect::Pattern, std::uint64_t from = 0, bool whole = false)
      : expect_(expect), from_(from), whole_(whole) {}
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override;
  bool takes_chunks() const override { return whole_; }
  Task<Status> write_chunk(OwnedChunk chunk) override;
  Task<Status> flush() override;
  std::uint64_t count() const { return count_; }
  bool intact() const { return intact_; }
  std::size_t flushes() const { return flushes_; }
  std::size_t largest_write() const { return largest_; }

 private:
  void take(std::span<const std::uint8_t> data);
  Expect expect_;
  std::uint64_t from_ = 0;
  bool whole_ = false;
  std::uint64_t count_ = 0;
  bool intact_ = true;
  std::size_t flushes_ = 0, largest_ = 0;
};

}  // namespace zav::test
