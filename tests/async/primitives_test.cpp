// The runtime's workers; broadcast, one-shot, notify, async mutex, cancellation tokens and the blocking
// pool, each driven from several runtime workers (and plain threads) at once.
#include "async_fixture.hpp"

#include "core/async/blocking.hpp"
#include "core/async/broadcast.hpp"
#include "core/async/cancel.hpp"
#include "core/async/mutex.hpp"
#include "core/async/notify.hpp"
#include "core/async/oneshot.hpp"
#include "core/async/timeout.hpp"
#include "core/async/with_cancel.hpp"

#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace zav::test {
namespace {

// Every receiver sees every value in order while the sender runs on another worker.
TEST_F(AsyncTest, BroadcastEveryReceiverSeesEveryValueInOrder) {
  constexpr int kValues = 2000;
  auto tx = broadcast<int>(kValues);
  std::vector<std::future<int>> readers;
  for (int r = 0; r < 4; ++r) {
    readers.push_back(start([](BroadcastReceiver<int> rx) -> Task<int> {
      int expected = 0;
      for (;;) {
        auto got = co_await rx.recv();
        if (got.is_closed()) break;
        EXPECT_TRUE(got.is_value());
        EXPECT_EQ(got.value(), expected);
        ++expected;
        if (expected % 13 == 0) co_await hop();
      }
      co_return expected;
    }(tx.subscribe())));
  }
  std::thread sender([tx = std::move(tx)]() mutable {
    for (int i = 0; i < kValues; ++i)
      tx.send(i);
    tx = {};  // the last sender goes: receivers see Closed after draining
  });
  sender.join();
  for (auto& f : readers)
    EXPECT_EQ(f.get(), kValues);
}

// A receiver that falls behind learns how many values it lost, then reads the oldest still held.
TEST_F(AsyncTest, BroadcastLaggingReceiverIsToldWhatItMissed) {
  auto tx = broadcast<int>(3);
  auto slow = tx.subscribe();
  EXPECT_EQ(tx.send(0), 1u);
  for (int i = 1; i < 10; ++i)
    tx.send(i);
  auto lag = slow.try_recv();
  ASSERT_TRUE(lag.is_lagged());
  EXPECT_EQ(lag.missed(), 7u);
  for (int want : {7, 8, 9}) {
    auto v = slow.try_recv();
    ASSERT_TRUE(v.is_value());
    EXPECT_EQ(v.value(), want);
  }
  EXPECT_TRUE(slow.try_recv().is_empty());
  auto none = broadcast<int>(1);
  EXPECT_EQ(none.send(1), 0u);  // nobody listens: dropped
}

// The one-shot's two ends on different threads; a sender dropped unsent yields nullopt.
TEST_F(AsyncTest, OneshotCrossesThreadsAndReportsADroppedSender) {
  for (int round = 0; round < 200; ++round) {
    auto [tx, rx] = oneshot<int>();
    std::thread t([tx = std::move(tx), round]() mutable { EXPECT_TRUE(tx.send(round)); });
    EXPECT_EQ(run([](OneshotReceiver<int> rx) -> Task<std::optional<int>> {
                co_return co_await rx.recv();
              }(std::move(rx))),
              round);
    t.join();
  }
  auto [tx, rx] = oneshot<int>();
  { auto gone = std::move(tx); }
  EXPECT_EQ(run([](OneshotReceiver<int> rx) -> Task<std::optional<int>> {
              co_return co_await rx.recv();
            }(std::move(rx))),
            std::nullopt);
  auto [tx2, rx2] = oneshot<int>();
  { auto gone = std::move(rx2); }
  EXPECT_FALSE(tx2.send(1));
}

// Notifications before a wait collapse into one permit; a wait with no permit stays parked.
TEST_F(AsyncTest, NotifyStoresAtMostOnePermit) {
  Notify n;
  n.notify_one();
  n.notify_one();
  run([](Notify n) -> Task<void> {
    co_await n.wait();  // the stored permit
    auto wait_again = [](Notify n) -> Task<void> { co_await n.wait(); };
    auto second = co_await with_timeout(20ms, wait_again(n));
    EXPECT_FALSE(second);  // only one permit was stored
  }(n));
  // Waiters on several workers are all released by notify_waiters.
  std::atomic<int> woken = 0;
  std::vector<std::future<void>> waiters;
  for (int i = 0; i < 8; ++i)
    waiters.push_back(start([](Notify n, std::atomic<int>& w) -> Task<void> {
      co_await n.wait();
      ++w;
    }(n, woken)));
  while (woken.load() < 8) {
    n.notify_waiters();
    std::this_thread::sleep_for(1ms);
  }
  wait_all(waiters);
  EXPECT_EQ(woken.load(), 8);
}

// The mutex keeps a plain counter exact while tasks on four workers interleave inside it.
TEST_F(AsyncTest, AsyncMutexSerialisesTasksAcrossWorkers) {
  AsyncMutex mutex;
  long counter = 0;
  std::vector<std::future<void>> tasks;
  for (int t = 0; t < 16; ++t)
    tasks.push_back(start([](AsyncMutex& m, long& c) -> Task<void> {
      for (int i = 0; i < 200; ++i) {
        auto guard = co_await m.lock();
        const long seen = c;
        co_await hop();  // suspend while holding it: another worker must not get in
        c = seen + 1;
      }
    }(mutex, counter)));
  wait_all(tasks);
  EXPECT_EQ(counter, 16 * 200);
  auto g = mutex.try_lock();
  EXPECT_TRUE(g.owns_lock());
  EXPECT_FALSE(mutex.try_lock().owns_lock());
}

// Tasks started on the executors handed out in turn run side by side, each on a worker of its own,
// and a task goes on where it started after a yield and a timer.
TEST_F(AsyncTest, WorkersRunSideBySideAndKeepTheirTasks) {
  std::atomic<int> arrived{0};
  std::vector<std::future<std::optional<std::thread::id>>> tasks;
  for (int t = 0; t < 4; ++t)
    tasks.push_back(start([](std::atomic<int>& all) -> Task<std::optional<std::thread::id>> {
      const auto started_on = std::this_thread::get_id();
      // Blocks its worker until all four have started: only four threads can get past it.
      ++all;
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      while (all.load() < 4)
        if (std::chrono::steady_clock::now() > until) co_return std::nullopt;
      co_await hop();
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
      co_await timer.async_wait(asio::use_awaitable);
      if (std::this_thread::get_id() != started_on) co_return std::nullopt;
      co_return started_on;
    }(arrived)));
  std::set<std::thread::id> threads;
  for (auto& f : tasks) {
    auto on = f.get();
    ASSERT_TRUE(on) << "a task was not started side by side, or moved to another worker";
    threads.insert(*on);
  }
  EXPECT_EQ(threads.size(), 4u);
}

// Tasks still waiting when the runtime goes, each in a step on another worker's strand (as a
// session's exchange waits for its caller): dropping them releases every worker's executor while
// all the workers still live (the sanitizers see a release into a freed worker otherwise).
TEST(RuntimeEnd, TasksWaitingAcrossWorkersAreDroppedCleanly) {
  auto rt = std::make_unique<Runtime>(2, 1);
  const auto first = rt->executor();
  const auto second = rt->executor_besides(first);
  std::atomic<int> waiting{0};
  auto wait_on = [&waiting](asio::any_io_executor there) -> Task<void> {
    auto forever = [&waiting]() -> Task<void> {
      ++waiting;
      asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
      co_await timer.async_wait(asio::use_awaitable);
    };
    auto step = forever();
    co_await asio::co_spawn(asio::make_strand(there), std::move(step), asio::use_awaitable);
  };
  for (int i = 0; i < 4; ++i) {
    asio::co_spawn(first, wait_on(second), asio::detached);
    asio::co_spawn(second, wait_on(first), asio::detached);
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (waiting.load() < 8 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(waiting.load(), 8);
  rt.reset();
}

// A parent's cancel reaches its children and their waits; a child's cancel stays below it.
TEST_F(AsyncTest, CancellationFlowsDownToChildrenOnly) {
  CancellationToken root;
  auto job = root.child();
  auto step = job.child();
  step.cancel();
  EXPECT_TRUE(step.is_cancelled());
  EXPECT_FALSE(job.is_cancelled());

  auto other = job.child();
  std::atomic<int> ran = 0;
  auto reg = other.on_cancel([&] { ++ran; });
  auto waiting = start([](CancellationToken t) -> Task<Status> {
    auto sleep_long = [](CancellationToken) -> Task<Status> {
      co_await sleep_for(std::chrono::hours(1));
      co_return Status{};
    };
    co_return co_await with_cancel(t, sleep_long(t));
  }(other));
  std::thread canceller([root] { root.cancel(); });
  canceller.join();
  auto r = waiting.get();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Cancelled);
  EXPECT_TRUE(job.is_cancelled());
  EXPECT_EQ(ran.load(), 1);
  EXPECT_TRUE(root.child().is_cancelled());  // born under a cancelled parent
}

// Blocking work runs off the workers; a throwing function becomes an error value, not a crash.
TEST_F(AsyncTest, RunBlockingRunsOnThePoolAndKeepsErrors) {
  const auto worker = run([]() -> Task<std::thread::id> { co_return std::this_thread::get_id(); }());
  std::vector<std::future<Result<int>>> jobs;
  for (int i = 0; i < 32; ++i)
    jobs.push_back(start([](int i, std::thread::id w) -> Task<Result<int>> {
      auto work = [i, w]() -> Result<int> {
        EXPECT_NE(std::this_thread::get_id(), w);
        std::this_thread::sleep_for(1ms);
        return i * 2;
      };
      co_return co_await run_blocking(std::move(work));
    }(i, worker)));
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(*jobs[i].get(), i * 2);
  auto thrown = run([]() -> Task<Result<int>> {
    auto work = []() -> Result<int> { throw std::runtime_error("disk on fire"); };
    co_return co_await run_blocking(std::move(work));
  }());
  ASSERT_FALSE(thrown);
  EXPECT_NE(thrown.error().message().find("disk on fire"), std::string::npos);
}

}  // namespace
}  // namespace zav::test
