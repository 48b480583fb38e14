// Byte sources and sinks over memory: a source reading a borrowed span, and a sink collecting into
// a buffer that refuses to grow past a cap. For small payloads (text files, tests, previews); the
// caller keeps both the span and the objects alive for the operation. One user at a time.
#pragma once

#include "core/io/byte_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>

namespace zav {

class SpanSource final : public ByteSource {
 public:
  explicit SpanSource(std::span<const std::uint8_t> data) : data_(data) {}
  explicit SpanSource(std::string_view text)
      : data_(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override;
  bool read_ready() const override { return true; }  // memory never waits
  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// Collects what is written. Once `cap` bytes are held, a further write fails with the error given
// by `overflow_error` (CoreError::Invalid "more than {cap} bytes" unless replaced) and
// `overflowed()` turns true, so a download into it stops at cap + 1 bytes read, never later.
class BufferSink final : public ByteSink {
 public:
  explicit BufferSink(std::size_t cap = std::numeric_limits<std::size_t>::max()) : cap_(cap) {}
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override;
  bool write_ready() const override { return true; }
  Task<Status> flush() override;
  Bytes& bytes() { return bytes_; }
  bool overflowed() const { return overflowed_; }
  std::size_t flushes() const { return flushes_; }

 private:
  std::size_t cap_;
  Bytes bytes_;
  bool overflowed_ = false;
  std::size_t flushes_ = 0;
};

}  // namespace zav
