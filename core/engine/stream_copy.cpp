#include "core/engine/stream_copy.hpp"

#include "core/async/cancel.hpp"
#include "core/async/notify.hpp"
#include "core/fs/memory_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace zav {

namespace {

// Uninitialised bytes (every byte is written before it is read).
class Ring {
 public:
  explicit Ring(std::size_t n) : data_(std::make_unique_for_overwrite<std::uint8_t[]>(n)), size_(n) {}
  std::uint8_t* data() { return data_.get(); }
  std::size_t size() const { return size_; }

 private:
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_;
};

}  // namespace

// The ring starts small and grows up to the capacity as data waits in it, so a small file never
// costs a whole 1 MiB buffer.
inline constexpr std::size_t kFirstRing = 64 * 1024;

struct BytePipe::State {
  explicit State(std::size_t capacity_) : capacity(capacity_), ring(std::min(capacity_, kFirstRing)) {}
  std::size_t capacity;
  std::mutex mutex;
  Ring ring;
  std::size_t head = 0;  // first unread byte
  std::size_t size = 0;  // unread bytes
  bool write_closed = false;
  bool read_closed = false;
  bool reader_left_early = false;
  std::uint64_t bytes_in = 0;
  Notify readable;  // data arrived or the writer shut down
  Notify writable;  // room was made or the reader left
};

namespace {

CoreError reader_gone() {
  return CoreError::io_error(IoError{IoKind::BrokenPipe, "the receiving side has stopped"});
}

}  // namespace

class BytePipe::Writer final : public ByteSink {
 public:
  explicit Writer(std::shared_ptr<State> s) : s_(std::move(s)) {}

  // Under the lock: a larger ring holding the unread bytes from its start.
  void grow(std::size_t wanted) {
    const std::size_t old = s_->ring.size();
    const std::size_t size = std::min(s_->capacity, std::max(old * 2, s_->size + wanted));
    Ring bigger(size);
    const std::size_t first = std::min(s_->size, old - s_->head);
    std::memcpy(bigger.data(), s_->ring.data() + s_->head, first);
    std::memcpy(bigger.data() + first, s_->ring.data(), s_->size - first);
    s_->ring = std::move(bigger);
    s_->head = 0;
  }

  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    if (data.empty()) co_return 0;
    for (;;) {
      {
        std::lock_guard lock(s_->mutex);
        if (s_->read_closed) co_return fail(reader_gone());
        if (s_->write_closed)
          co_return fail(CoreError::io_error(IoError{IoKind::BrokenPipe, "pipe shut down"}));
        if (data.size() > s_->ring.size() - s_->size && s_->ring.size() < s_->capacity) grow(data.size());
        const std::size_t cap = s_->ring.size();
        const std::size_t room = cap - s_->size;
        if (room > 0) {
          std::size_t n = std::min(room, data.size());
          const std::size_t tail = (s_->head + s_->size) % cap;
          const std::size_t first = std::min(n, cap - tail);
          std::memcpy(s_->ring.data() + tail, data.data(), first);
          std::memcpy(s_->ring.data(), data.data() + first, n - first);
          s_->size += n;
          s_->bytes_in += n;
          s_->readable.notify_one();
          co_return n;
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
          const std::size_t cap = s_->ring.size();
          const std::size_t n = std::min(s_->size, buf.size());
          const std::size_t first = std::min(n, cap - s_->head);
          std::memcpy(buf.data(), s_->ring.data() + s_->head, first);
          std::memcpy(buf.data() + first, s_->ring.data(), n - first);
          s_->head = (s_->head + n) % cap;
          s_->size -= n;
          s_->writable.notify_one();
          co_return n;
        }
        if (s_->write_closed || s_->read_closed) co_return 0;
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

bool limited(Limiters& buckets, const std::vector<LimiterKind>& kinds) {
  return std::any_of(kinds.begin(), kinds.end(), [&](LimiterKind k) { return buckets.of(k).rate() != 0; });
}

Task<Result<std::uint64_t>> copy_small(RemoteFs& source, std::string source_path, RemoteFs& dest,
                                       std::string dest_path, std::uint64_t offset, std::uint64_t expected,
                                       ProgressCounter& counter, CancellationToken cancel) {
  BufferSink into(static_cast<std::size_t>(expected) + 1);
  auto read = co_await source.download(std::move(source_path), offset, into, cancel);
  if (!read && into.overflowed())
    co_return fail(CoreError::integrity(
        fmt::format("size mismatch: expected {} bytes, the source holds more", offset + expected)));
  // What arrived before a failed read is kept, as the streamed copy keeps it.
  SpanSource from(into.bytes());
  auto wrote = co_await dest.upload(std::move(dest_path), offset, from, cancel);
  if (wrote) counter.fetch_add(*wrote, std::memory_order_relaxed);
  if (!read) co_return fail(std::move(read.error()));
  co_return wrote;
}

}  // namespace zav
