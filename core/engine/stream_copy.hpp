// The streamed copy: one file's bytes from one backend's `download` to another's `upload` through
// a bounded in-memory pipe (at most 1 MiB held), both halves at once in the caller's task, with no
// temporary file. Limiters sit on the pipe's writing side; a shared counter of the bytes that
// entered the pipe feeds the progress reporter (it may run ahead of the destination by the pipe).
//
// Cancellation: a child of the job's token goes to both halves. A failing half cancels it, so the
// other stops instead of waiting forever; when the upload ends for any reason the pipe's reading
// side is closed, so a download never stays blocked on a full pipe. Cancelling the job's token
// ends both halves with CoreError::Cancelled; bytes already written stay in the destination.
// Threads: one caller; the counter is updated with atomic adds and may be read from anywhere.
#pragma once

#include "core/async/runtime.hpp"
#include "core/engine/progress.hpp"
#include "core/engine/throttle.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/io/byte_stream.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace zav {

class CancellationToken;

inline constexpr std::size_t kPipeCapacity = 1024 * 1024;

// A bounded byte pipe: writes wait while it is full, reads wait while it is empty; after the
// writing side shuts down, reads drain what is left and then see the end. Closing the reading
// side makes every further write fail with an Io BrokenPipe error. One writer and one reader.
// Chunks pass whole: one written with write_chunk is what read_chunk answers, never copied.
class BytePipe {
 public:
  explicit BytePipe(std::size_t capacity = kPipeCapacity);
  ~BytePipe();
  BytePipe(const BytePipe&) = delete;
  BytePipe& operator=(const BytePipe&) = delete;

  ByteSink& writer();
  ByteSource& reader();
  // The reader has gone: writers fail from now on and a waiting writer wakes.
  void close_read();
  // True when the reading side was closed before the writing side shut down.
  bool reader_left_early() const;
  // Bytes the pipe has accepted so far.
  std::uint64_t bytes_in() const;

 private:
  struct State;
  class Writer;
  class Reader;
  std::shared_ptr<State> s_;
  std::unique_ptr<Writer> writer_;
  std::unique_ptr<Reader> reader_;
};

// A sink that adds every accepted byte count to the progress counter (a failed or waiting write
// adds nothing). Flush and shutdown pass through.
class CountingSink final : public ByteSink {
 public:
  CountingSink(ByteSink& inner, ProgressCounter& counter) : inner_(inner), counter_(counter) {}
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override;
  bool write_ready() const override { return inner_.write_ready(); }
  bool takes_chunks() const override { return inner_.takes_chunks(); }
  Task<Status> write_chunk(OwnedChunk chunk) override;
  Task<Status> flush() override;
  Task<Status> shutdown() override;

 private:
  ByteSink& inner_;
  ProgressCounter& counter_;
};

// Copies `source_path` from byte `offset` to its end into `dest_path` at the same offset and
// answers the bytes copied in this call. `limiters`: the buckets to charge, innermost first.
// Errors: the failing side's error (a download stopped only because the upload failed answers the
// upload's error); both sides succeeding with different counts, or an upload that ended before the
// source did, is CoreError::Transfer "short write: read {} bytes but wrote {}".
Task<Result<std::uint64_t>> copy_between(RemoteFs& source, std::string source_path, RemoteFs& dest,
                                         std::string dest_path, std::uint64_t offset,
                                         ProgressCounter& counter, std::vector<LimiterKind> limiters,
                                         Limiters& buckets, CancellationToken cancel);

// True when any of the buckets a copy takes from has a rate (a limited copy always streams).
bool limited(Limiters& buckets, const std::vector<LimiterKind>& kinds);

// Awaited before a short copy's first byte goes out (empty: nothing to wait for); its error is the
// copy's, and then nothing is written.
using BeforeBytes = std::function<Task<Status>()>;

// The short copy of a small file: the source's bytes from `offset` downloaded into memory (at most
// `expected` and one more, so a source that grew meanwhile shows in the caller's size check; more
// than that fails with CoreError::Integrity), then one upload from memory (also of what arrived
// before a failed read; `counter` gets the bytes written). No pipe, no strand of
// its own, no limiter. Answers the bytes written. With `place_at` (and offset 0), a source of exactly
// `expected` bytes goes there in the same call (`upload_and_rename` from `dest_path`). The upload's
// first byte waits for `before` (the destination may be opened meanwhile).
Task<Result<std::uint64_t>> copy_small(RemoteFs& source, std::string source_path, RemoteFs& dest,
                                       std::string dest_path, std::uint64_t offset, std::uint64_t expected,
                                       ProgressCounter& counter, CancellationToken cancel,
                                       std::optional<std::string> place_at = std::nullopt,
                                       BeforeBytes before = {});
// Its second half, for bytes already in memory: one upload of `bytes` at `offset` (`counter` gets
// the bytes written); with `place_at`, offset 0 and `whole` (the bytes are the whole source as
// expected), through `upload_and_rename` to there.
Task<Result<std::uint64_t>> write_small(RemoteFs& dest, std::string dest_path, std::uint64_t offset,
                                        std::span<const std::uint8_t> bytes, bool whole,
                                        ProgressCounter& counter, CancellationToken cancel,
                                        std::optional<std::string> place_at, BeforeBytes before = {});

}  // namespace zav
