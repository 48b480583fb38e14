// The copy loop, the bounded read and the digests.
#include "core/fs/copy.hpp"
#include "core/async/timeout.hpp"
#include "tests/fs/fs_test.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <thread>

namespace zav::test {
namespace {

// Hands out `total` bytes, recording the size of every read it was asked for.
class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(std::size_t total) : left_(total) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    // Records the buffer size offered, not the bytes delivered, so the final read that returns 0
    // is counted too.
    asks.push_back(buf.size());
    std::size_t n = std::min(left_, buf.size());
    std::fill_n(buf.data(), n, std::uint8_t{'z'});
    left_ -= n;
    co_return n;
  }
  std::vector<std::size_t> asks;

 private:
  std::size_t left_;
};

// A source that never delivers: it waits until its wait is cancelled.
class StuckSource final : public ByteSource {
 public:
  Task<Result<std::size_t>> read(std::span<std::uint8_t>) override {
    // Set before suspending, so a test that sees it knows the copy has reached its read.
    waiting = true;
    // Nothing else can reach this local token, so the wait ends only when the coroutine is
    // cancelled from outside. `as_tuple` then hands the abort back as a value instead of throwing
    // it.
    CancellationToken never;
    co_await never.cancelled(asio::as_tuple(asio::use_awaitable));
    co_return std::size_t{0};
  }
  // Atomic because the coroutine sets it on the runtime's executor while the test thread polls it.
  std::atomic<bool> waiting{false};
};

// A sink that takes at most 1000 bytes per write, so the loop must write repeatedly.
class TrickleSink final : public ByteSink {
 public:
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    std::size_t n = std::min<std::size_t>(data.size(), 1000);
    got += n;
    co_return n;
  }
  Task<Status> flush() override {
    ++flushes;
    co_return Status{};
  }
  std::size_t got = 0;
  int flushes = 0;
};

class FailingSink final : public ByteSink {
 public:
  // Reports success with zero bytes taken, which is different from returning an error: the caller
  // has to notice the lack of progress itself.
  Task<Result<std::size_t>> write(std::span<const std::uint8_t>) override { co_return std::size_t{0}; }
  Task<Status> flush() override { co_return Status{}; }
};

using Copy = MemoryFsTest;

TEST_F(Copy, EmptyReaderCopiesNothingButFlushes) {
  CountingSource source(0);
  TrickleSink sink;
  auto r = run(copy_stream(source, sink, token_));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 0u);
  EXPECT_EQ(sink.got, 0u);
  EXPECT_EQ(sink.flushes, 1);
}

TEST_F(Copy, ReadsNeverAskForMoreThanOneChunk) {
  // One byte over a chunk takes three reads: a full chunk, then 1 byte, then 0 for the end. The
  // sink sees no flush, because `copy_chunks` leaves that out where `copy_stream` does it.
  CountingSource source(kChunkSize + 1);
  TrickleSink sink;
  auto r = run(copy_chunks(source, sink, token_));
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, kChunkSize + 1);
  EXPECT_EQ(sink.got, kChunkSize + 1);
  EXPECT_EQ(sink.flushes, 0);
  EXPECT_EQ(source.asks.size(), 3u);
  for (std::size_t ask : source.asks)
    EXPECT_EQ(ask, kChunkSize);
}

TEST_F(Copy, AWriteTakingNothingIsAnIoFailure) {
  CountingSource source(10);
  FailingSink sink;
  auto r = run(copy_stream(source, sink, token_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Io);
  // A loop that simply retried the remaining 10 bytes would never end, so zero progress has to
  // become an error.
  EXPECT_EQ(r.error().io.kind, IoKind::WriteZero);
}

TEST_F(Copy, CancellingWhileAReadWaitsEndsTheCopyAtOnce) {
  StuckSource source;
  TrickleSink sink;
  // Spawned rather than passed to `run`, because this thread must stay free to cancel while the
  // copy is waiting.
  auto future = asio::co_spawn(runtime().executor(), copy_stream(source, sink, token_), asio::use_future);
  // Cancelling before the read has started would test a different path, so wait for the flag
  // first.
  while (!source.waiting)
    std::this_thread::yield();
  token_.cancel();
  auto r = future.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::cancelled());
}

TEST_F(Copy, ReadUpToTable) {
  std::string content = "0123456789";
  struct Case {
    std::uint64_t limit;
    std::size_t want;
  };
  // The result is the smaller of limit and content: 4 gives 4 bytes, 11 gives 10. With 2^60 the
  // limit clearly cannot serve as a size to allocate up front.
  for (Case c : {Case{0, 0}, Case{4, 4}, Case{10, 10}, Case{11, 10}, Case{std::uint64_t{1} << 60, 10}}) {
    SpanSource source{std::string_view(content)};
    auto r = run(read_up_to(source, c.limit));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), c.want) << c.limit;
    EXPECT_EQ(std::string(r->begin(), r->end()), content.substr(0, c.want));
  }
}

TEST_F(Copy, ReadUpToIsCappedAndGrowsWithTheData) {
  // Both the source and the requested limit exceed the cap by 5, so only the cap can explain a
  // result of exactly `kPreviewLimit` bytes.
  CountingSource source(kPreviewLimit + 5);
  auto r = run(read_up_to(source, kPreviewLimit + 5));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), kPreviewLimit);
  for (std::size_t ask : source.asks)
    EXPECT_LE(ask, kChunkSize);
}

TEST_F(Copy, DigestsOfTwoFilesAtOnce) {
  fs_->add_file("/empty", "");
  fs_->add_file("/abc", "abc");
  auto other = MemoryFs::make();
  // Three full chunks and one more byte, so the digest has to span several reads and end on a
  // short one.
  std::string big(3 * kChunkSize + 1, 'q');
  other->add_file("/big", big);
  auto [a, b] = run(digest_pair(fs_, "/empty", fs_, "/abc", token_));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  EXPECT_EQ(*a, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*b, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The two sides may use different backends and report separately: the missing file fails its own
  // side while the other still yields a digest.
  auto [c, d] = run(digest_pair(other, "/big", fs_, "/missing", token_));
  ASSERT_TRUE(c);
  EXPECT_EQ(c->size(), 64u);
  ASSERT_FALSE(d);
  EXPECT_TRUE(is_not_found(d.error()));
}

TEST_F(Copy, DigestsStopWhenCancelled) {
  fs_->add_file("/f", "data");
  // Cancelled before the start, so both sides must fail even though the file exists.
  token_.cancel();
  auto [a, b] = run(digest_pair(fs_, "/f", fs_, "/f", token_));
  ASSERT_FALSE(a);
  ASSERT_FALSE(b);
  EXPECT_EQ(a.error().kind, CoreError::Kind::Cancelled);
}

}  // namespace
}  // namespace zav::test
