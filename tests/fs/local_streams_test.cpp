// The local backend's read-ahead source and write-behind sink on real files, and the copy loop's
// look at the token between chunks of streams that never wait.
#include "core/fs/copy.hpp"
#include "core/fs/local/fd_stream.hpp"
#include "core/fs/local/read_ahead.hpp"
#include "core/fs/local/write_behind.hpp"
#include "core/io/memory_stream.hpp"
#include "tests/fs/local_fixture.hpp"

#include <fcntl.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <set>

#include <gtest/gtest.h>

namespace zav::test {
namespace {

// Distinct bytes at every position, so a chunk out of place or twice shows.
std::string pattern(std::size_t n, std::size_t from = 0) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>(((from + i) * 131 + (from + i) / 4099) % 251);
  return s;
}

class LocalStreams : public LocalFixture {
 protected:
  local::FdFile open(std::string_view name, int flags) {
    auto f = run(local::FdFile::open(at(name), flags));
    EXPECT_TRUE(f) << f.error().message();
    return std::move(*f);
  }
  // Reads the source to its end with reads of `ask` bytes; a failure ends the text with "!".
  std::string drain(ByteSource& source, std::size_t ask) {
    return run([](ByteSource& s, std::size_t ask) -> Task<std::string> {
      std::string out;
      std::string buf(ask, '\0');
      for (;;) {
        auto n = co_await s.read(std::span(reinterpret_cast<std::uint8_t*>(buf.data()), buf.size()));
        if (!n) co_return out + "!";
        if (*n == 0) co_return out;
        out.append(buf, 0, *n);
      }
    }(source, ask));
  }
  static std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
  }
};

TEST_F(LocalStreams, ReadAheadDeliversEveryByteForEachSizeReadAndOffset) {
  struct Case {
    std::size_t size, ask, offset;
  };
  const std::size_t c = kChunkSize;
  for (Case k : {Case{0, c, 0}, Case{1, c, 0}, Case{c - 1, c, 0}, Case{c, c, 0}, Case{c + 1, c, 0},
                 Case{9 * c + 7, c, 0}, Case{3 * c + 5, 1000, 0}, Case{3 * c + 5, 3 * c, 0},
                 Case{3 * c + 5, c, c + 3}, Case{10, c, 10}}) {
    SCOPED_TRACE(testing::Message() << k.size << " bytes, reads of " << k.ask << " from " << k.offset);
    const std::string content = pattern(k.size);
    write("f", content);
    local::FdFile file = open("f", O_RDONLY);
    if (k.offset) {
      ASSERT_TRUE(run(file.seek(k.offset)));
    }
    local::ReadAhead ahead(file);
    EXPECT_EQ(drain(ahead, k.ask), content.substr(k.offset));
    EXPECT_TRUE(ahead.read_ready());  // the end is at hand
    run(ahead.finish());
  }
}

TEST_F(LocalStreams, WriteBehindKeepsOrderAcrossShortAndLongWrites) {
  const std::string content = pattern(6 * kChunkSize + 11);
  local::FdFile file = open("f", O_WRONLY | O_CREAT | O_TRUNC);
  local::WriteBehind behind(file);
  std::size_t pos = 0;
  for (std::size_t piece :
       {std::size_t{1}, std::size_t{1000}, kChunkSize + 3, 2 * kChunkSize, kChunkSize - 1}) {
    ASSERT_TRUE(run(write_all(behind, bytes(content).subspan(pos, piece))));
    pos += piece;
  }
  ASSERT_TRUE(run(write_all(behind, bytes(content).subspan(pos))));
  ASSERT_TRUE(run(behind.flush()));
  EXPECT_EQ(read("f"), content);  // flushed means in the file, before finish or close
  run(behind.finish());
}

// Chunks lent by the read-ahead (also the rest of one partly read) go into the write-behind as
// they are, in order, between reads of spans.
TEST_F(LocalStreams, ChunksPassFromReadAheadToWriteBehindInOrder) {
  const std::string content = pattern(5 * kChunkSize + 17);
  write("f", content);
  local::FdFile in = open("f", O_RDONLY);
  local::FdFile out = open("g", O_WRONLY | O_CREAT | O_TRUNC);
  local::ReadAhead ahead(in);
  local::WriteBehind behind(out);
  ASSERT_TRUE(ahead.lends_chunks());
  ASSERT_TRUE(behind.takes_chunks());
  std::string head(1000, '\0');
  ASSERT_EQ(run(ahead.read(std::span(reinterpret_cast<std::uint8_t*>(head.data()), head.size()))),
            Result<std::size_t>(1000));
  ASSERT_TRUE(run(write_all(behind, bytes(head))));
  auto rest = run(ahead.read_chunk());  // what is left of the first chunk
  ASSERT_TRUE(rest);
  EXPECT_EQ(rest->len, kChunkSize - 1000);
  ASSERT_TRUE(run(behind.write_chunk(std::move(*rest))));
  auto copied = run(copy_stream(ahead, behind, {}));
  EXPECT_EQ(copied, Result<std::uint64_t>(4 * kChunkSize + 17));
  auto end = run(ahead.read_chunk());
  ASSERT_TRUE(end);
  EXPECT_TRUE(end->empty());
  run(ahead.finish());
  run(behind.finish());
  EXPECT_EQ(read("g"), content);
}

// Blocks of chunks written whole are used again: a long copy holds a few of them, not every
// chunk of the file until it ends.
TEST_F(LocalStreams, WriteBehindGivesBackTheBlocksOfChunksWrittenWhole) {
  constexpr std::size_t kChunks = 256;
  local::FdFile out = open("g", O_WRONLY | O_CREAT | O_TRUNC);
  local::WriteBehind behind(out);
  std::set<const std::uint8_t*> blocks;
  auto writes = [&]() -> Task<Status> {
    for (std::size_t i = 0; i < kChunks; ++i) {
      OwnedChunk chunk{.block = new_chunk_block(), .len = kChunkSize};
      std::memset(chunk.block.get(), static_cast<int>(i), kChunkSize);
      blocks.insert(chunk.block.get());
      ZAV_CO_TRY_VOID(co_await behind.write_chunk(std::move(chunk)));
    }
    co_return co_await behind.flush();
  };
  ASSERT_TRUE(run(writes()));
  run(behind.finish());
  EXPECT_LT(blocks.size(), 64u);
  EXPECT_EQ(std::filesystem::file_size(at("g")), kChunks * kChunkSize);
}

TEST_F(LocalStreams, SystemCallFailuresAreIoErrors) {
  write("f", pattern(kChunkSize));
  {
    local::FdFile wrong = open("f", O_WRONLY);  // reading it fails
    local::ReadAhead ahead(wrong);
    EXPECT_EQ(drain(ahead, kChunkSize), "!");
    std::uint8_t b[1];
    auto again = run(ahead.read(b));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().kind, CoreError::Kind::Io);
    run(ahead.finish());
  }
  local::FdFile wrong = open("f", O_RDONLY);  // writing it fails
  local::WriteBehind behind(wrong);
  (void)run(write_all(behind, bytes("abc")));  // may be taken before the failure is known
  auto flushed = run(behind.flush());
  ASSERT_FALSE(flushed);
  EXPECT_EQ(flushed.error().kind, CoreError::Kind::Io);
  auto later = run(behind.write(bytes("d")));
  ASSERT_FALSE(later);
  EXPECT_EQ(later.error().kind, CoreError::Kind::Io);
  run(behind.finish());
  EXPECT_EQ(read("f"), pattern(kChunkSize));
}

TEST_F(LocalStreams, UseAfterFinishIsCancelledNeverTheEnd) {
  write("f", pattern(100));
  local::FdFile in = open("f", O_RDONLY);
  local::ReadAhead ahead(in);
  run(ahead.finish());
  std::uint8_t b[10];
  auto r = run(ahead.read(b));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::cancelled());

  local::FdFile out = open("g", O_WRONLY | O_CREAT | O_TRUNC);
  local::WriteBehind behind(out);
  run(behind.finish());
  auto w = run(behind.write(bytes("x")));
  ASSERT_FALSE(w);
  EXPECT_EQ(w.error(), CoreError::cancelled());
}

// Hands out chunks without ever waiting and cancels the token while answering read number `at`.
class CancellingSource final : public ByteSource {
 public:
  CancellingSource(CancellationToken token, int at) : token_(std::move(token)), at_(at) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    if (++reads == at_) token_.cancel();
    std::fill(buf.begin(), buf.end(), std::uint8_t{'c'});
    co_return buf.size();
  }
  bool read_ready() const override { return true; }
  int reads = 0;

 private:
  CancellationToken token_;
  int at_;
};

TEST_F(LocalStreams, ACancelBetweenReadyChunksStopsTheCopyAtTheNextChunk) {
  CancellingSource source(token_, 3);
  BufferSink sink;
  auto r = run(copy_stream(source, sink, token_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::cancelled());
  EXPECT_EQ(source.reads, 3);                      // no read after the cancel
  EXPECT_EQ(sink.bytes().size(), 2 * kChunkSize);  // the chunk read under the cancel is not written
}

TEST_F(LocalStreams, CancelledUploadLeavesAPrefixOfWhatWasSent) {
  CancellingSource source(token_, 7);
  auto r = run(fs_->upload(at("f"), 0, source, token_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::cancelled());
  const std::string held = read("f");
  EXPECT_LE(held.size(), 6 * kChunkSize);
  EXPECT_EQ(held, std::string(held.size(), 'c'));
}

// Takes what it is given and cancels the token on write number `at`.
class CancellingSink final : public ByteSink {
 public:
  CancellingSink(CancellationToken token, int at) : token_(std::move(token)), at_(at) {}
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    if (++writes == at_) token_.cancel();
    got += data.size();
    co_return data.size();
  }
  Task<Status> flush() override { co_return Status{}; }
  int writes = 0;
  std::size_t got = 0;

 private:
  CancellationToken token_;
  int at_;
};

TEST_F(LocalStreams, DownloadStopsSoonAfterACancelAndTheRoundTripIsExact) {
  const std::string content = pattern(12 * kChunkSize + 9);
  write("f", content);
  CancellingSink sink(token_, 2);
  auto r = run(fs_->download(at("f"), 0, sink, token_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::cancelled());
  EXPECT_EQ(sink.writes, 2);

  CancellationToken fresh;
  BufferSink whole;
  auto down = run(fs_->download(at("f"), 5, whole, fresh));
  ASSERT_TRUE(down);
  EXPECT_EQ(*down, content.size() - 5);
  SpanSource back(std::span(whole.bytes()));
  auto up = run(fs_->upload(at("g"), 0, back, fresh));
  ASSERT_TRUE(up);
  EXPECT_EQ(read("g"), content.substr(5));
}

// Both backends' halves around one chunk: what fits is read or written in one pool task, what does
// not streams; the bytes are the same either way, at any offset.
TEST_F(LocalStreams, DownloadAndUploadRoundTripAroundOneChunk) {
  const std::size_t c = kChunkSize;
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, c - 1, c, c + 1, 3 * c + 5}) {
    for (std::size_t offset : {std::size_t{0}, std::size_t{7}}) {
      if (offset > size) continue;
      SCOPED_TRACE(testing::Message() << size << " bytes from " << offset);
      const std::string content = pattern(size);
      write("src", content);
      BufferSink got;
      auto down = run(fs_->download(at("src"), offset, got, token_));
      ASSERT_TRUE(down) << down.error().message();
      EXPECT_EQ(*down, size - offset);
      EXPECT_EQ(std::string(got.bytes().begin(), got.bytes().end()), content.substr(offset));
      EXPECT_EQ(got.flushes(), 1u);

      write("dst", content.substr(0, offset));
      SpanSource rest(std::string_view(content).substr(offset));
      auto up = run(fs_->upload(at("dst"), offset, rest, token_));
      ASSERT_TRUE(up) << up.error().message();
      EXPECT_EQ(*up, size - offset);
      EXPECT_EQ(read("dst"), content);
    }
  }
}

// Names made in one folder take turns; another folder never waits for them (it may be on a mount
// that hangs).
TEST(FolderTurn, OneFolderTakesTurnsAndOthersGoOn) {
  using namespace std::chrono_literals;
  std::optional<local::FolderTurn> held(std::in_place, "/data/a/one.zavpart");
  auto other = std::async(std::launch::async, [] { local::FolderTurn t("/data/b/one.zavpart"); });
  EXPECT_EQ(other.wait_for(5s), std::future_status::ready);
  auto same = std::async(std::launch::async, [] { local::FolderTurn t("/data/a/two.zavpart"); });
  EXPECT_EQ(same.wait_for(100ms), std::future_status::timeout);
  held.reset();
  EXPECT_EQ(same.wait_for(5s), std::future_status::ready);
  // Every turn given back: the folder's next turn is free at once.
  local::FolderTurn again("/data/a/three.zavpart");
}

}  // namespace
}  // namespace zav::test
