#include "core/engine/stream_copy.hpp"

#include "core/async/cancel.hpp"
#include "core/async/notify.hpp"
#include "core/io/memory_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>

namespace zav {

// The pipe holds whole chunks in order: a chunk written whole (write_chunk) is queued as it is and
// a reader that takes chunks (read_chunk) gets it back untouched; written spans are copied into
// the free end of the last chunk block, or into a new one.
struct BytePipe::State {
  explicit State(std::size_t capacity_) : capacity(capacity_) {}
  std::size_t capacity;
  std::mutex mutex;
  std::deque<OwnedChunk> chunks;
  std::size_t size = 0;  // unread bytes
  bool write_closed = false;
  bool read_closed = false;
  bool reader_left_early = false;
  std::uint64_t bytes_in = 0;
  Notify readable;  // data arrived or the writer shut down
  Notify writable;  // room was made or the reader left

  // Under the lock: why nothing more is taken, if so.
  std::optional<CoreError> refusal() const {
    if (read_closed)
      return CoreError::io_error(IoError{IoKind::BrokenPipe, "the receiving side has stopped"});
    if (write_closed) return CoreError::io_error(IoError{IoKind::BrokenPipe, "pipe shut down"});
    return std::nullopt;
  }

  // Under the lock: `data` added at the end (the caller checked the room).
  void append(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
      if (chunks.empty() || !chunks.back().block || chunks.back().at + chunks.back().len == kChunkSize)
        chunks.push_back(OwnedChunk{.block = new_chunk_block()});
      OwnedChunk& last = chunks.back();
      const std::size_t n = std::min(data.size(), kChunkSize - last.at - last.len);
      std::memcpy(last.data() + last.len, data.data(), n);
      last.len += n;
      data = data.subspan(n);
    }
  }

  // Under the lock: `n` bytes entered.
  void entered(std::size_t n) {
    size += n;
    bytes_in += n;
    readable.notify_one();
  }

  // Under the lock: `n` bytes left.
  void left(std::size_t n) {
    size -= n;
    writable.notify_one();
  }
};

class BytePipe::Writer final : public ByteSink {
 public:
  explicit Writer(std::shared_ptr<State> s) : s_(std::move(s)) {}

  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    if (data.empty()) co_return 0;
    for (;;) {
      {
        std::lock_guard lock(s_->mutex);
        if (auto refused = s_->refusal()) co_return fail(std::move(*refused));
        if (s_->size < s_->capacity) {
          const std::size_t n = std::min(s_->capacity - s_->size, data.size());
          s_->append(data.first(n));
          s_->entered(n);
          co_return n;
        }
      }
      const auto waited = co_await s_->writable.wait(asio::as_tuple(asio::use_awaitable));
      if (std::get<0>(waited)) co_return fail(CoreError::cancelled());
    }
  }

  // Room for any chunk, so write_chunk will not wait either.
  bool write_ready() const override {
    std::lock_guard lock(s_->mutex);
    return s_->size == 0 || s_->size + kChunkSize <= s_->capacity || s_->refusal();
  }

  bool takes_chunks() const override { return true; }

  // Waits until the whole chunk fits (or the pipe is empty: a chunk larger than the capacity
  // still goes in alone).
  Task<Status> write_chunk(OwnedChunk chunk) override {
    if (chunk.empty()) co_return Status{};
    for (;;) {
      {
        std::lock_guard lock(s_->mutex);
        if (auto refused = s_->refusal()) co_return fail(std::move(*refused));
        if (s_->size == 0 || s_->size + chunk.len <= s_->capacity) {
          const std::size_t n = chunk.len;
          s_->chunks.push_back(std::move(chunk));
          s_->entered(n);
          co_return Status{};
        }
      }
      const auto waited = co_await s_->writable.wait(asio::as_tuple(asio::use_awaitable));
      if (std::get<0>(waited)) co_return fail(CoreError::cancelled());
    }
  }

  Task<Status> flush() override { co_return Status{}; }

  Task<Status> shutdown() override {
    {
      std::lock_guard lock(s_->mutex);
      s_->write_closed = true;
    }
    s_->readable.notify_one();
    co_return Status{};
  }

 private:
  std::shared_ptr<State> s_;
};

class BytePipe::Reader final : public ByteSource {
 public:
  explicit Reader(std::shared_ptr<State> s) : s_(std::move(s)) {}

  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    if (buf.empty()) co_return 0;
    for (;;) {
      {
        std::lock_guard lock(s_->mutex);
        if (s_->size > 0) {
          std::size_t n = 0;
          while (n < buf.size() && !s_->chunks.empty()) {
            OwnedChunk& front = s_->chunks.front();
            const std::size_t take = std::min(buf.size() - n, front.len);
            std::memcpy(buf.data() + n, front.data(), take);
            n += take;
            front.at += take;
            front.len -= take;
            if (front.empty()) s_->chunks.pop_front();
          }
          s_->left(n);
          co_return n;
        }
        if (s_->write_closed || s_->read_closed) co_return 0;
      }
      const auto waited = co_await s_->readable.wait(asio::as_tuple(asio::use_awaitable));
      if (std::get<0>(waited)) co_return fail(CoreError::cancelled());
    }
  }

  bool read_ready() const override {
    std::lock_guard lock(s_->mutex);
    return s_->size > 0 || s_->write_closed || s_->read_closed;
  }

  bool lends_chunks() const override { return true; }

  // The first queued chunk itself (what is left of it).
  Task<Result<OwnedChunk>> read_chunk() override {
    for (;;) {
      {
        std::lock_guard lock(s_->mutex);
        if (!s_->chunks.empty()) {
          OwnedChunk out = std::move(s_->chunks.front());
          s_->chunks.pop_front();
          s_->left(out.len);
          co_return out;
        }
        if (s_->write_closed || s_->read_closed) co_return OwnedChunk{};
      }
      const auto waited = co_await s_->readable.wait(asio::as_tuple(asio::use_awaitable));
      if (std::get<0>(waited)) co_return fail(CoreError::cancelled());
    }
  }

 private:
  std::shared_ptr<State> s_;
};

BytePipe::BytePipe(std::size_t capacity)
    : s_(std::make_shared<State>(std::max<std::size_t>(capacity, 1))),
      writer_(std::make_unique<Writer>(s_)),
      reader_(std::make_unique<Reader>(s_)) {}

BytePipe::~BytePipe() = default;

ByteSink& BytePipe::writer() {
  return *writer_;
}
ByteSource& BytePipe::reader() {
  return *reader_;
}

void BytePipe::close_read() {
  {
    std::lock_guard lock(s_->mutex);
    if (s_->read_closed) return;
    s_->read_closed = true;
    s_->reader_left_early = !s_->write_closed;
  }
  s_->writable.notify_one();
}

bool BytePipe::reader_left_early() const {
  std::lock_guard lock(s_->mutex);
  return s_->reader_left_early;
}

std::uint64_t BytePipe::bytes_in() const {
  std::lock_guard lock(s_->mutex);
  return s_->bytes_in;
}

Task<Result<std::size_t>> CountingSink::write(std::span<const std::uint8_t> data) {
  auto n = co_await inner_.write(data);
  if (n) counter_.fetch_add(*n, std::memory_order_relaxed);
  co_return n;
}

Task<Status> CountingSink::write_chunk(OwnedChunk chunk) {
  const std::size_t n = chunk.len;
  auto done = co_await inner_.write_chunk(std::move(chunk));
  if (done) counter_.fetch_add(n, std::memory_order_relaxed);
  co_return done;
}

Task<Status> CountingSink::flush() {
  co_return co_await inner_.flush();
}

Task<Status> CountingSink::shutdown() {
  co_return co_await inner_.shutdown();
}

namespace {

CoreError short_write(std::uint64_t read, std::uint64_t wrote) {
  return CoreError::transfer(fmt::format("short write: read {} bytes but wrote {}", read, wrote));
}

// The reading half: the download into the writing stack; whatever it answers, the pipe's writing
// side shuts down so the upload sees the end.
Task<Result<std::uint64_t>> read_half(RemoteFs& source, std::string path, std::uint64_t offset, ByteSink& top,
                                      BytePipe& pipe, CancellationToken child) {
  auto r = co_await source.download(std::move(path), offset, top, child);
  (void)co_await pipe.writer().shutdown();
  if (!r) child.cancel();
  co_return r;
}

// The writing half: the upload from the pipe; when it ends the pipe's reading side closes, so the
// download can never wait on a full pipe that nobody empties.
Task<Result<std::uint64_t>> write_half(RemoteFs& dest, std::string path, std::uint64_t offset, BytePipe& pipe,
                                       CancellationToken child) {
  auto w = co_await dest.upload(std::move(path), offset, pipe.reader(), child);
  pipe.close_read();
  if (!w || pipe.reader_left_early()) child.cancel();
  co_return w;
}

// The join of both halves. It runs on a strand of its own: the halves are two parts of one task
// and never run at the same moment, as the awaitable operators need.
Task<Result<std::uint64_t>> join_halves(RemoteFs& source, std::string source_path, RemoteFs& dest,
                                        std::string dest_path, std::uint64_t offset, ProgressCounter& counter,
                                        std::vector<LimiterKind> limiters, Limiters& buckets,
                                        CancellationToken cancel) {
  using namespace asio::experimental::awaitable_operators;
  BytePipe pipe;
  const CancellationToken child = cancel.child();
  CountingSink counting(pipe.writer(), counter);
  std::vector<std::unique_ptr<ThrottledSink>> wrappers;
  ByteSink* top = &counting;
  for (LimiterKind kind : limiters) {
    wrappers.push_back(std::make_unique<ThrottledSink>(*top, &buckets.of(kind)));
    top = wrappers.back().get();
  }

  // No structured binding of a co_await result: g++ 12 destroys its parts twice.
  auto both = co_await (read_half(source, std::move(source_path), offset, *top, pipe, child) &&
                        write_half(dest, std::move(dest_path), offset, pipe, child));
  auto& r = std::get<0>(both);
  auto& w = std::get<1>(both);

  if (!r) {
    // A download that only stopped because the upload ended answers for the upload.
    const bool reader_left = pipe.reader_left_early();
    if (r.error().is(CoreError::Kind::Cancelled) || reader_left) {
      if (w && reader_left) co_return fail(short_write(pipe.bytes_in(), *w));
      if (!w && (reader_left || !w.error().is(CoreError::Kind::Cancelled))) co_return fail(w.error());
    }
    co_return fail(r.error());
  }
  if (!w) co_return fail(w.error());
  if (*r != *w) co_return fail(short_write(*r, *w));
  co_return *r;
}

}  // namespace

Task<Result<std::uint64_t>> copy_between(RemoteFs& source, std::string source_path, RemoteFs& dest,
                                         std::string dest_path, std::uint64_t offset,
                                         ProgressCounter& counter, std::vector<LimiterKind> limiters,
                                         Limiters& buckets, CancellationToken cancel) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await asio::co_spawn(
      strand,
      join_halves(source, std::move(source_path), dest, std::move(dest_path), offset, counter,
                  std::move(limiters), buckets, std::move(cancel)),
      asio::use_awaitable);
}

namespace {

// A source whose first read waits for `before`: the bytes go out only once it has answered.
class GatedSource final : public ByteSource {
 public:
  GatedSource(ByteSource& inner, BeforeBytes before) : inner_(inner), before_(std::move(before)) {}
  bool open() const { return !before_; }
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    if (before_) {
      // Asked again after a wait cut short (a cancel): it answers once its change has.
      ZAV_CO_TRY_VOID(co_await before_());
      before_ = nullptr;
    }
    co_return co_await inner_.read(buf);
  }
  bool read_ready() const override { return !before_ && inner_.read_ready(); }

 private:
  ByteSource& inner_;
  BeforeBytes before_;
};

}  // namespace

bool limited(Limiters& buckets, const std::vector<LimiterKind>& kinds) {
  return std::any_of(kinds.begin(), kinds.end(), [&](LimiterKind k) { return buckets.of(k).rate() != 0; });
}

Task<Result<std::uint64_t>> copy_small(RemoteFs& source, std::string source_path, RemoteFs& dest,
                                       std::string dest_path, std::uint64_t offset, std::uint64_t expected,
                                       ProgressCounter& counter, CancellationToken cancel,
                                       std::optional<std::string> place_at, BeforeBytes before) {
  BufferSink into(static_cast<std::size_t>(expected) + 1);
  auto read = co_await source.download(std::move(source_path), offset, into, cancel);
  if (!read && into.overflowed())
    co_return fail(CoreError::integrity(
        fmt::format("size mismatch: expected {} bytes, the source holds more", offset + expected)));
  // What arrived before a failed read is kept, as the streamed copy keeps it.
  const bool whole = read && into.bytes().size() == expected;
  auto wrote = co_await write_small(dest, std::move(dest_path), offset, into.bytes(), whole, counter,
                                    std::move(cancel), std::move(place_at), std::move(before));
  if (!read) co_return fail(std::move(read.error()));
  co_return wrote;
}

Task<Result<std::uint64_t>> write_small(RemoteFs& dest, std::string dest_path, std::uint64_t offset,
                                        std::span<const std::uint8_t> bytes, bool whole,
                                        ProgressCounter& counter, CancellationToken cancel,
                                        std::optional<std::string> place_at, BeforeBytes before) {
  SpanSource span(bytes);
  GatedSource gated(span, std::move(before));
  // Without a gate the span is read directly: no coroutine of the gate's per read.
  ByteSource& from = gated.open() ? static_cast<ByteSource&>(span) : gated;
  Result<std::uint64_t> wrote = 0;
  if (place_at && offset == 0 && whole)
    wrote = co_await dest.upload_and_rename(std::move(dest_path), std::move(*place_at), from, cancel);
  else
    wrote = co_await dest.upload(std::move(dest_path), offset, from, cancel);
  if (wrote) counter.fetch_add(*wrote, std::memory_order_relaxed);
  co_return wrote;
}

}  // namespace zav
