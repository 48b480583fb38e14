// The in-memory test backend's own switches: connection, failure injection, byte failures, gate.
#include "core/async/blocking.hpp"
#include "tests/fs/fs_test.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <thread>

namespace zav::test {
namespace {

using Memory = MemoryFsTest;

// The log records calls that were refused as well as those that worked: Stat and List while
// disconnected, then Stat after reconnecting. Setting up the file and switching the connection add
// no entries.
TEST_F(Memory, DisconnectedFailsEveryOperationAndLogsIt) {
  fs_->add_file("/f", "x");
  fs_->set_connected(false);
  EXPECT_FALSE(fs_->is_connected());
  auto r = run(fs_->stat("/f"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Connection);
  EXPECT_FALSE(run(fs_->list("/")));
  fs_->set_connected(true);
  EXPECT_TRUE(run(fs_->stat("/f")));
  EXPECT_EQ(ops(), (std::vector<FsOp>{FsOp::Stat, FsOp::List, FsOp::Stat}));
}

TEST_F(Memory, FailNextSkipsAndFiresOnce) {
  // The last argument is how many matching calls pass first: with 1, /a succeeds, /b takes the
  // error, and /c succeeds because the failure is spent.
  fs_->fail_next(FsOp::Mkdir, CoreError::permission("no"), 1);
  EXPECT_TRUE(run(fs_->mkdir("/a")));
  EXPECT_FALSE(run(fs_->mkdir("/b")));
  EXPECT_TRUE(run(fs_->mkdir("/c")));
}

TEST_F(Memory, DownloadFailsAfterTheGivenBytes) {
  fs_->add_file("/f", std::string(1000, 'x'));
  // The limit falls inside a chunk: 300 of the 1000 bytes reach the sink before the error, so a
  // failed download can leave partial data there.
  fs_->fail_after_bytes(FsOp::Download, 300, CoreError::connection("reset"));
  BufferSink sink;
  auto r = run(fs_->download("/f", 0, sink, token_));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::connection("reset"));
  EXPECT_EQ(sink.bytes().size(), 300u);
}

TEST_F(Memory, UploadFailsAfterTheGivenBytesAndKeepsWhatArrived) {
  fs_->fail_after_bytes(FsOp::Upload, 4, CoreError::connection("reset"));
  SpanSource source("abcdefgh");
  EXPECT_FALSE(run(fs_->upload("/f", 0, source, token_)));
  EXPECT_EQ(fs_->content("/f"), "abcd");
}

TEST_F(Memory, GateHoldsATransferUntilCancelled) {
  fs_->add_file("/f", std::string(3 * kChunkSize, 'x'));
  fs_->hold_after_first_chunk();
  BufferSink sink;
  // Started with co_spawn, not run(), because this thread must look on while the transfer is held.
  // The sink is read only once held() is nonzero, so the first chunk is already in it.
  auto future = asio::co_spawn(runtime().executor(), fs_->download("/f", 0, sink, token_), asio::use_future);
  while (fs_->held() == 0)
    std::this_thread::yield();
  EXPECT_EQ(sink.bytes().size(), kChunkSize);
  token_.cancel();
  auto r = future.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
}

TEST_F(Memory, WholeFileUploadsAppearOnlyWhenComplete) {
  MemoryFs::Options options;
  options.uploads_whole_files = true;
  auto fs = MemoryFs::make(options);
  // The failure after 3 bytes leaves no entry at /f at all, unlike the partial "abcd" kept without
  // this option. The failure fires once, so the second upload, with a source of its own,
  // completes.
  fs->fail_after_bytes(FsOp::Upload, 3, CoreError::connection("reset"));
  SpanSource source("abcdef");
  EXPECT_FALSE(run(fs->upload("/f", 0, source, token_)));
  EXPECT_FALSE(fs->kind("/f"));
  SpanSource again("abcdef");
  EXPECT_TRUE(run(fs->upload("/f", 0, again, token_)));
  EXPECT_EQ(fs->content("/f"), "abcdef");
}

}  // namespace
}  // namespace zav::test
