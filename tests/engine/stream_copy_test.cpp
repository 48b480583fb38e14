/*
 * Runs copy_between on in-memory backends, where a download feeds an upload through a bounded
 * pipe, and then BytePipe alone. The copy tests make either half fail, stall, stop early or
 * miscount, and check which error comes back and that the other half ends too. The pipe tests
 * check byte order, waiting for room, the end of data and whether a chunk passes through without
 * being copied.
 */
#include "core/engine/stream_copy.hpp"

#include "core/async/cancel.hpp"
#include "core/async/timeout.hpp"
#include "core/fs/copy.hpp"
#include "core/io/memory_stream.hpp"
#include "tests/support/forwarding_fs.hpp"
#include "tests/support/memory_fs.hpp"
#include "tests/support/task_runner.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace zav {
namespace {

using namespace std::chrono_literals;
using test::FsOp;
using test::MemoryFs;

// The letters step by 7 and shift once more every 251 bytes, so the text repeats only after 13 *
// 251 = 3263 bytes. 64 KiB is not a multiple of that, so a lost, doubled or swapped buffer changes
// the text.
std::string pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return s;
}

class StreamCopyTest : public ::testing::Test {
 protected:
  // Builds the task on the fixture's own backends, counter and limiters, which therefore have to
  // outlive it; tasks.run() or start() drives it.
  Task<Result<std::uint64_t>> copy(std::uint64_t offset = 0, std::vector<LimiterKind> kinds = {},
                                   CancellationToken cancel = {}) {
    return copy_between(*src, "/in/file", *dst, "/out/file", offset, counter, std::move(kinds), limiters,
                        std::move(cancel));
  }
  template <class T>
  std::future<T> start(Task<T> t) {
    // Runs the task on the runtime's executor and leaves the test thread free to watch it, release
    // it or give up after a time limit.
    return asio::co_spawn(tasks.runtime().executor(), std::move(t), asio::use_future);
  }
  // Waits (up to a few seconds, so a hang fails instead of blocking the suite) for `n` held transfers.
  static bool wait_held(MemoryFs& fs, int n) {
    for (int i = 0; i < 5000 && fs.held() < n; ++i)
      std::this_thread::sleep_for(1ms);
    return fs.held() >= n;
  }

  test::TaskRunner tasks;
  std::shared_ptr<MemoryFs> src = MemoryFs::make();
  std::shared_ptr<MemoryFs> dst = MemoryFs::make();
  ProgressCounter counter{0};
  Limiters limiters;
};

TEST_F(StreamCopyTest, CopiesFiveMebibytesBetweenTwoBackends) {
  const std::string data = pattern(5 * 1024 * 1024);
  src->add_file("/in/file", data);
  dst->add_dir("/out");
  EXPECT_EQ(tasks.run(copy()), Result<std::uint64_t>(5242880));
  EXPECT_EQ(dst->content("/out/file"), data);
  EXPECT_EQ(counter.load(), 5242880u);
}

TEST_F(StreamCopyTest, ResumesAtAnOffset) {
  const std::string data = pattern(100);
  src->add_file("/in/file", data);
  dst->add_file("/out/file", data.substr(0, 40));
  // The caller sets the counter to what is already there, because the copy adds only the bytes it
  // moves: 40 + 60 = 100. The returned 60 leaves the offset out as well.
  counter = 40;
  EXPECT_EQ(tasks.run(copy(40)), Result<std::uint64_t>(60));
  EXPECT_EQ(dst->content("/out/file"), data);
  EXPECT_EQ(counter.load(), 100u);
  EXPECT_EQ(src->calls().back(), (test::FsCall{FsOp::Download, "/in/file", "offset=40"}));
}

TEST_F(StreamCopyTest, RefusedUploadAnswersItsOwnErrorNotTheCancelledDownload) {
  src->add_file("/in/file", pattern(3 * 1024 * 1024));
  dst->add_dir("/out");
  // The upload fails while the download still has bytes to deliver. Ending that download produces
  // an error of its own, which must not replace the permission error.
  dst->fail_next(FsOp::Upload, CoreError::permission("/out/file"));
  EXPECT_EQ(tasks.run(copy()), Result<std::uint64_t>(fail(CoreError::permission("/out/file"))));
}

TEST_F(StreamCopyTest, UploadFailingMidwayStopsTheDownload) {
  src->add_file("/in/file", pattern(4 * 1024 * 1024));
  dst->add_dir("/out");
  dst->fail_after_bytes(FsOp::Upload, 300000, CoreError::storage("disk full"));
  EXPECT_EQ(tasks.run(copy()), Result<std::uint64_t>(fail(CoreError::storage("disk full"))));
}

TEST_F(StreamCopyTest, SourceFailingMidwayAnswersTheSourceErrorAndTheUploadEnds) {
  src->add_file("/in/file", pattern(3 * 1024 * 1024));
  dst->add_dir("/out");
  src->fail_after_bytes(FsOp::Download, 600000, CoreError::connection("reset by peer"));
  EXPECT_EQ(tasks.run(copy()), Result<std::uint64_t>(fail(CoreError::connection("reset by peer"))));
  // Only an upper bound holds: some of the 600000 bytes may still have been in the pipe when the
  // source failed.
  EXPECT_LE(dst->content("/out/file")->size(), 600000u);
}

TEST_F(StreamCopyTest, CancellingTheJobEndsBothHalvesWhicheverWaits) {
  // Holding the source leaves the upload waiting for bytes; holding the destination stalls the
  // upload itself. Each turn makes its own backends, token and counter, so nothing written or
  // cancelled in the first turn counts in the second.
  for (bool hold_source : {true, false}) {
    auto s = MemoryFs::make();
    auto d = MemoryFs::make();
    s->add_file("/in/file", pattern(2 * 1024 * 1024));
    d->add_dir("/out");
    (hold_source ? *s : *d).hold_after_first_chunk();
    CancellationToken job;
    ProgressCounter c{0};
    auto f = start(copy_between(*s, "/in/file", *d, "/out/file", 0, c, {}, limiters, job));
    ASSERT_TRUE(wait_held(hold_source ? *s : *d, 1)) << hold_source;
    // The first chunk may still be on its way through the pipe when the source is held.
    for (int i = 0; i < 5000 && d->content("/out/file").value_or("").empty(); ++i)
      std::this_thread::sleep_for(1ms);
    job.cancel();
    // get() would block for good if one half never ended, so the bounded wait comes first.
    ASSERT_EQ(f.wait_for(5s), std::future_status::ready) << hold_source;
    EXPECT_EQ(f.get(), Result<std::uint64_t>(fail(CoreError::cancelled()))) << hold_source;
    EXPECT_GT(d->content("/out/file").value_or("").size(), 0u) << "bytes already written stay";
  }
}

// A destination whose upload claims fewer bytes than it read.
class ShortCountFs final : public test::ForwardingFs {
 public:
  // With stop_early the upload returns after one piece, with a true count but bytes left unread.
  // Without it, the upload reads to the end and reports one byte less than it took.
  ShortCountFs(RemoteFsPtr inner, bool stop_early)
      : ForwardingFs(std::move(inner)), stop_early_(stop_early) {}
  Task<Result<std::uint64_t>> upload(std::string, std::uint64_t, ByteSource& source,
                                     const CancellationToken&) override {
    Bytes buf(64 * 1024);
    std::uint64_t total = 0;
    for (;;) {
      ZAV_CO_TRY(auto n, co_await source.read(buf));
      if (n == 0) break;
      total += n;
      if (stop_early_) co_return total;  // takes one piece and walks away
    }
    // Needs a source with at least one byte: total is unsigned, and 0 - 1 would wrap to a huge
    // count.
    co_return total - 1;
  }

 private:
  bool stop_early_;
};

TEST_F(StreamCopyTest, UploadCountingFewerBytesIsAShortWrite) {
  src->add_file("/in/file", pattern(1000));
  ShortCountFs d(dst, false);
  auto r = tasks.run(copy_between(*src, "/in/file", d, "/out/file", 0, counter, {}, limiters, {}));
  EXPECT_EQ(r,
            Result<std::uint64_t>(fail(CoreError::transfer("short write: read 1000 bytes but wrote 999"))));
}

TEST_F(StreamCopyTest, UploadThatStopsReadingReleasesTheDownload) {
  src->add_file("/in/file", pattern(8 * 1024 * 1024));  // far more than the pipe holds
  ShortCountFs d(dst, true);
  auto f = start(copy_between(*src, "/in/file", d, "/out/file", 0, counter, {}, limiters, {}));
  ASSERT_EQ(f.wait_for(5s), std::future_status::ready);
  auto r = f.get();
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, CoreError::Kind::Transfer);
  // The read count is not fixed, since the download runs ahead into the pipe before it is stopped.
  // The written count is: one full buffer, 64 * 1024 = 65536.
  EXPECT_TRUE(r.error().detail.starts_with("short write: read ")) << r.error().detail;
  EXPECT_TRUE(r.error().detail.ends_with(" but wrote 65536")) << r.error().detail;
}

TEST_F(StreamCopyTest, LimitedCopyChargesTheBucketsItIsGiven) {
  src->add_file("/in/file", pattern(200000));
  dst->add_dir("/out");
  // 100u << 20 is 104857600 bytes a second, so both buckets are in use yet 200000 bytes pass
  // without a noticeable delay.
  limiters.upload.set_rate(100u << 20);
  limiters.download.set_rate(100u << 20);
  EXPECT_EQ(tasks.run(copy(0, {LimiterKind::Download, LimiterKind::Upload})), Result<std::uint64_t>(200000));
  EXPECT_EQ(dst->content("/out/file"), pattern(200000));
}

TEST(BytePipeTest, ReaderDrainsAfterShutdownThenSeesTheEnd) {
  test::TaskRunner tasks;
  // Eight bytes cannot hold the eleven of the text, so the writer finishes only if the reader runs
  // beside it.
  BytePipe pipe(8);
  // The coroutines reach their captures through the closures. This closure is a temporary that
  // lasts until the end of the statement, and run() returns only when the task is done; the inner
  // two are named locals for the same reason.
  tasks.run([&]() -> Task<void> {
    const std::string text = "hello world";
    SpanSource in{std::string_view(text)};
    BufferSink out;
    auto writer = [&]() -> Task<Status> {
      const CancellationToken never;
      auto r = co_await copy_stream(in, pipe.writer(), never);
      if (!r) co_return fail(r.error());
      // Marks the end of the data. Without it the reader would take its 11 bytes and wait for
      // more.
      co_return co_await pipe.writer().shutdown();
    };
    auto reader = [&]() -> Task<Result<std::uint64_t>> {
      const CancellationToken never;
      co_return co_await copy_stream(pipe.reader(), out, never);
    };
    using namespace asio::experimental::awaitable_operators;
    // Runs both halves together and yields both results. A failed Result is a value, not an
    // exception, so it does not make the operator cancel the other half.
    auto both = co_await (writer() && reader());
    auto& w = std::get<0>(both);
    auto& r = std::get<1>(both);
    EXPECT_TRUE(w.has_value());
    EXPECT_EQ(r, Result<std::uint64_t>(11));
    EXPECT_EQ(std::string(out.bytes().begin(), out.bytes().end()), text);
    EXPECT_EQ(pipe.bytes_in(), 11u);
    EXPECT_FALSE(pipe.reader_left_early());
  }());
}

TEST(BytePipeTest, ClosedReaderFailsTheWriter) {
  test::TaskRunner tasks;
  BytePipe pipe(4);
  // With the read end closed no room can ever appear, so a write larger than the pipe has to fail
  // rather than wait.
  pipe.close_read();
  EXPECT_TRUE(pipe.reader_left_early());
  const Bytes data(10, 1);
  auto r = tasks.run(pipe.writer().write(data));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().io.kind, IoKind::BrokenPipe);
}

}  // namespace
}  // namespace zav

namespace zav {
namespace {

// The ring grows as data waits in it, never past the capacity, and keeps the bytes in order.
TEST(BytePipeTest, RingGrowsUpToItsCapacityKeepingTheOrder) {
  test::TaskRunner tasks;
  BytePipe pipe(200000);
  const std::string text = pattern(300000);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  EXPECT_EQ(tasks.run(pipe.writer().write(std::span(bytes, 30000))), Result<std::size_t>(30000));
  Bytes first(10000);
  EXPECT_EQ(tasks.run(pipe.reader().read(first)), Result<std::size_t>(10000));  // the head moves on
  EXPECT_EQ(tasks.run(pipe.writer().write(std::span(bytes + 30000, 150000))), Result<std::size_t>(150000));
  // 30000 - 10000 + 150000 = 170000 bytes are waiting, which leaves room for 30000 of these
  // 100000. A span write takes what fits and reports it, so the caller has to send the rest again.
  EXPECT_EQ(tasks.run(pipe.writer().write(std::span(bytes + 180000, 100000))), Result<std::size_t>(30000));
  EXPECT_EQ(pipe.bytes_in(), 210000u);
  std::string out(reinterpret_cast<const char*>(first.data()), first.size());
  Bytes buf(64 * 1024);
  // Stops at the 210000 bytes taken in. The writer is never shut down, so one more read would wait
  // for data instead of reporting an end.
  while (out.size() < 210000) {
    auto n = tasks.run(pipe.reader().read(buf));
    ASSERT_TRUE(n && *n > 0);
    out.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  EXPECT_EQ(out, text.substr(0, 210000));
}

// A chunk written whole is the one read back (never copied); spans fill the free end of the last
// chunk and the order holds across both kinds.
TEST(BytePipeTest, ChunksPassWholeAndSpansKeepTheirPlace) {
  test::TaskRunner tasks;
  BytePipe pipe(2 * kChunkSize);
  const std::string text = pattern(kChunkSize + 30);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  EXPECT_EQ(tasks.run(pipe.writer().write(std::span(bytes, 10))), Result<std::size_t>(10));
  OwnedChunk chunk{new_chunk_block()};
  std::memcpy(chunk.block.get(), bytes + 10, 100);
  chunk.len = 100;
  // Taken before the move, to compare the block that comes out with the one that went in.
  const std::uint8_t* raw = chunk.block.get();
  EXPECT_TRUE(tasks.run(pipe.writer().write_chunk(std::move(chunk))));
  // This span is kChunkSize - 80 bytes, while the 100-byte chunk before it has kChunkSize - 100
  // free, so the last 20 need another chunk.
  EXPECT_EQ(tasks.run(pipe.writer().write(std::span(bytes + 110, text.size() - 110))),
            Result<std::size_t>(text.size() - 110));
  EXPECT_EQ(pipe.bytes_in(), text.size());
  (void)tasks.run(pipe.writer().shutdown());

  std::string out;
  auto first = tasks.run(pipe.reader().read_chunk());
  ASSERT_TRUE(first);
  // The ten bytes come out alone: a whole chunk written after them is queued behind, not merged
  // into their block.
  EXPECT_EQ(first->len, 10u);
  out.append(reinterpret_cast<const char*>(first->data()), first->len);
  auto second = tasks.run(pipe.reader().read_chunk());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->block.get(), raw);
  out.append(reinterpret_cast<const char*>(second->data()), second->len);
  Bytes buf(64 * 1024);
  for (;;) {
    auto n = tasks.run(pipe.reader().read(buf));
    ASSERT_TRUE(n);
    if (*n == 0) break;
    out.append(reinterpret_cast<const char*>(buf.data()), *n);
  }
  EXPECT_EQ(out, text);
  // After the end, read_chunk() succeeds with an empty chunk, as read() answers 0; neither is an
  // error.
  auto end = tasks.run(pipe.reader().read_chunk());
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->empty());
}

// A reply's own buffer passes whole too; bytes written after it never go into it.
TEST(BytePipeTest, ABufferOfItsOwnPassesWholeAndIsNotWrittenInto) {
  test::TaskRunner tasks;
  BytePipe pipe;
  Bytes reply(100, 'r');
  const std::uint8_t* raw = reply.data();
  // Exposes bytes 10 to 89 of the 100. Moving a vector hands over its buffer, so `raw` stays
  // valid, and the ten bytes behind the range are the spare room the next write must leave alone.
  OwnedChunk held = OwnedChunk::of(std::move(reply), 10, 80);
  EXPECT_TRUE(tasks.run(pipe.writer().write_chunk(std::move(held))));
  const Bytes after(50, 'a');
  EXPECT_EQ(tasks.run(pipe.writer().write(after)), Result<std::size_t>(50));
  auto first = tasks.run(pipe.reader().read_chunk());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->data(), raw + 10);
  EXPECT_EQ(first->len, 80u);
  auto second = tasks.run(pipe.reader().read_chunk());
  ASSERT_TRUE(second);
  EXPECT_EQ(std::string(second->bytes().begin(), second->bytes().end()), std::string(50, 'a'));
}

// A whole chunk waits until it fits, and goes in once the reader has made room.
TEST(BytePipeTest, AChunkWaitsForRoom) {
  test::TaskRunner tasks;
  BytePipe pipe(kChunkSize);
  auto full = [] {
    OwnedChunk c{new_chunk_block()};
    std::memset(c.block.get(), 'x', kChunkSize);
    c.len = kChunkSize;
    return c;
  };
  EXPECT_TRUE(tasks.run(pipe.writer().write_chunk(full())));
  EXPECT_FALSE(pipe.writer().write_ready());
  // Spawned instead of run, because this write cannot finish until the test thread reads a chunk
  // below.
  auto later =
      asio::co_spawn(tasks.runtime().executor(), pipe.writer().write_chunk(full()), asio::use_future);
  // Still pending after 50 ms: unlike a span, a chunk is not taken in part, so the write waits for
  // room for the whole of it.
  EXPECT_EQ(later.wait_for(50ms), std::future_status::timeout);
  auto got = tasks.run(pipe.reader().read_chunk());
  ASSERT_TRUE(got);
  EXPECT_EQ(got->len, kChunkSize);
  ASSERT_EQ(later.wait_for(5s), std::future_status::ready);
  EXPECT_TRUE(later.get());
  // Counts what has entered the pipe, including the second chunk that nobody has read yet.
  EXPECT_EQ(pipe.bytes_in(), 2 * kChunkSize);
}

}  // namespace
}  // namespace zav
