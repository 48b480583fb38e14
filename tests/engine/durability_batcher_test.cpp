// The durability batcher: placements handed over together settle in batches, on the real disk and
// on a backend whose settle waits at a gate (to hold a batch while others are handed over).
#include "core/engine/durability_batcher.hpp"

#include "core/async/notify.hpp"
#include "core/fs/local/local_fs.hpp"
#include "tests/support/memory_fs.hpp"
#include "tests/support/task_runner.hpp"
#include "tests/support/test_env.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

namespace zav::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A backend whose only working call is settle: each batch waits at the gate, is recorded, succeeds.
class GatedFs final : public RemoteFs {
 public:
  std::string label() const override { return "gated"; }
  Task<Result<std::string>> home() override { co_return fail(CoreError::protocol("no")); }
  Task<Result<std::vector<Entry>>> list(std::string) override { co_return fail(CoreError::protocol("no")); }
  Task<Result<std::optional<Entry>>> stat(std::string) override { co_return fail(CoreError::protocol("no")); }
  Task<Status> mkdir(std::string) override { co_return fail(CoreError::protocol("no")); }
  Task<Status> remove_file(std::string) override { co_return fail(CoreError::protocol("no")); }
  Task<Status> remove_dir(std::string) override { co_return fail(CoreError::protocol("no")); }
  Task<Status> rename(std::string, std::string) override { co_return fail(CoreError::protocol("no")); }
  Task<Result<std::uint64_t>> download(std::string, std::uint64_t, ByteSink&,
                                       const CancellationToken&) override {
    co_return fail(CoreError::protocol("no"));
  }
  Task<Result<Bytes>> preview(std::string, std::uint64_t, std::uint64_t) override {
    co_return fail(CoreError::protocol("no"));
  }
  Task<Result<std::uint64_t>> upload(std::string, std::uint64_t, ByteSource&,
                                     const CancellationToken&) override {
    co_return fail(CoreError::protocol("no"));
  }
  FsFeatures features() const override { return {.batched_sync = true}; }
  bool is_connected() const override { return true; }

  Task<std::vector<Status>> settle(std::vector<Placement> batch) override {
    entered.fetch_add(1);
    (void)co_await gate.wait();
    {
      std::lock_guard lock(m);
      batches.push_back(batch);
    }
    co_return std::vector<Status>(batch.size());
  }

  Notify gate;
  std::atomic<int> entered{0};
  std::mutex m;
  std::vector<std::vector<Placement>> batches;
};

class Batcher : public ::testing::Test, public TaskRunner {
 protected:
  std::future<Status> place(RemoteFsPtr fs, std::string from, std::string to, CancellationToken token = {}) {
    return asio::co_spawn(runtime().executor(),
                          batcher_->place(std::move(fs), std::move(from), std::move(to), std::move(token)),
                          asio::use_future);
  }
  static bool eventually(const std::function<bool()>& f) {
    for (int i = 0; i < 1000 && !f(); ++i)
      std::this_thread::sleep_for(5ms);
    return f();
  }
  std::shared_ptr<DurabilityBatcher> batcher_ = DurabilityBatcher::make();
};

TEST_F(Batcher, FilesHandedOverTogetherAreInPlaceWhenTheirPlacementAnswers) {
  TempDir dir;
  auto disk = LocalFs::make();
  std::vector<std::future<Status>> placed;
  for (int i = 0; i < 50; ++i) {
    const std::string name = (dir.path() / fmt::format("f{}", i)).string();
    std::ofstream(name + ".zavpart") << name;
    placed.push_back(place(i % 2 ? disk : LocalFs::make(), name + ".zavpart", name));
  }
  for (int i = 0; i < 50; ++i) {
    const std::string name = (dir.path() / fmt::format("f{}", i)).string();
    EXPECT_TRUE(placed[i].get()) << name;
    std::ifstream in(name);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), name);
    EXPECT_FALSE(fs::exists(name + ".zavpart"));
  }
  EXPECT_EQ(batcher_->waiting(), 0u);
}

TEST_F(Batcher, AFailedPlacementAnswersItsOwnError) {
  auto refusing = MemoryFs::make();
  auto r = place(refusing, "/a.zavpart", "/a").get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), CoreError::protocol("this connection cannot settle files in batches"));
}

// A file staged through the disk's refusing variant (a name seen free) is put in place only where
// nothing is: a file made there meanwhile stays, and so does the staged file, with a retryable
// error; a plain placement in the same batch still replaces.
TEST_F(Batcher, AFileStagedWhereFreeNeverReplacesOneMadeMeanwhile) {
  TempDir dir;
  auto disk = LocalFs::make();
  auto refusing = disk->with_refusing_rename();
  const std::string taken = (dir.path() / "taken").string(), free = (dir.path() / "free").string(),
                    plain = (dir.path() / "plain").string();
  for (const auto& name : {taken, free, plain})
    std::ofstream(name + ".zavpart") << "mine";
  std::ofstream(taken) << "someone's";
  std::ofstream(plain) << "old";
  auto a = place(refusing, taken + ".zavpart", taken);
  auto b = place(refusing, free + ".zavpart", free);
  auto c = place(disk, plain + ".zavpart", plain);
  auto refused = a.get();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), CoreError::transfer(taken + " appeared while the file was sent; looking again"));
  EXPECT_TRUE(refused.error().retryable());
  EXPECT_TRUE(b.get());
  EXPECT_TRUE(c.get());
  auto content = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(content(taken), "someone's");
  EXPECT_EQ(content(taken + ".zavpart"), "mine");
  EXPECT_EQ(content(free), "mine");
  EXPECT_EQ(content(plain), "mine");
}

// While one batch settles, the next placements wait for it and then go together; one cancelled
// while it waits is dropped (its file never reaches settle), one cancelled after its batch took it
// still answers the batch's result.
TEST_F(Batcher, WaitingPlacementsGoTogetherAndACancelHonoursOnlyWhatIsNotTaken) {
  auto gated = std::make_shared<GatedFs>();
  auto first = place(gated, "/1.part", "/1");
  ASSERT_TRUE(eventually([&] { return gated->entered == 1; }));
  CancellationToken dropped, late;
  // One at a time, so they wait in this order.
  auto second = place(gated, "/2.part", "/2", dropped);
  ASSERT_TRUE(eventually([&] { return batcher_->waiting() == 1; }));
  auto third = place(gated, "/3.part", "/3", late);
  ASSERT_TRUE(eventually([&] { return batcher_->waiting() == 2; }));
  auto fourth = place(gated, "/4.part", "/4");
  ASSERT_TRUE(eventually([&] { return batcher_->waiting() == 3; }));
  dropped.cancel();
  auto cancelled = second.get();
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is(CoreError::Kind::Cancelled));
  EXPECT_EQ(batcher_->waiting(), 2u);

  gated->gate.notify_one();
  EXPECT_TRUE(first.get());
  ASSERT_TRUE(eventually([&] { return gated->entered == 2; }));
  late.cancel();
  EXPECT_EQ(third.wait_for(50ms), std::future_status::timeout);
  gated->gate.notify_one();
  EXPECT_TRUE(third.get());
  EXPECT_TRUE(fourth.get());
  std::lock_guard lock(gated->m);
  ASSERT_EQ(gated->batches.size(), 2u);
  EXPECT_EQ(gated->batches[0], (std::vector<Placement>{{"/1.part", "/1"}}));
  EXPECT_EQ(gated->batches[1], (std::vector<Placement>{{"/3.part", "/3"}, {"/4.part", "/4"}}));
}

}  // namespace
}  // namespace zav::test
