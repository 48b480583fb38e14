#include "core/async/channel.hpp"

#include "core/async/timeout.hpp"
#include "tests/async/async_fixture.hpp"

#include <thread>

namespace zav::test {
namespace {

using namespace std::chrono_literals;

struct Item {
  int producer;
  int seq;
};

// Every value arrives exactly once and each producer's values keep their order, whether the
// producers wait for room (bounded) or never wait (unbounded, from plain threads).
TEST_F(AsyncTest, BoundedChannelManyProducersOneConsumer) {
  constexpr int kProducers = 8, kEach = 2000;
  auto [tx, rx] = channel<Item>(4);
  std::vector<std::future<void>> producers;
  for (int p = 0; p < kProducers; ++p)
    producers.push_back(start([](ChannelSender<Item> tx, int p) -> Task<void> {
      for (int i = 0; i < kEach; ++i) {
        Item item{p, i};
        EXPECT_TRUE(co_await tx.send(item));
        if (i % 97 == 0) co_await hop();
      }
    }(tx, p)));
  tx = {};  // only the producers' copies are left: the channel ends when they finish

  auto next = run([](ChannelReceiver<Item> rx) -> Task<std::vector<int>> {
    std::vector<int> next(kProducers, 0);
    while (auto item = co_await rx.recv()) {
      EXPECT_EQ(item->seq, next[item->producer]) << "producer " << item->producer;
      next[item->producer] = item->seq + 1;
    }
    co_return next;
  }(std::move(rx)));
  wait_all(producers);
  EXPECT_EQ(next, std::vector<int>(kProducers, kEach));
}

TEST_F(AsyncTest, UnboundedChannelFromPlainThreads) {
  constexpr int kThreads = 4, kEach = 5000;
  auto [tx, rx] = unbounded_channel<Item>();
  std::vector<std::thread> threads;
  for (int p = 0; p < kThreads; ++p)
    threads.emplace_back([tx = tx, p]() mutable {
      for (int i = 0; i < kEach; ++i)
        ASSERT_TRUE(tx.send(Item{p, i}));
    });
  tx = {};
  auto next = run([](ChannelReceiver<Item> rx) -> Task<std::vector<int>> {
    std::vector<int> next(kThreads, 0);
    while (auto item = co_await rx.recv()) {
      EXPECT_EQ(item->seq, next[item->producer]);
      next[item->producer] = item->seq + 1;
    }
    co_return next;
  }(std::move(rx)));
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
}

TEST_F(AsyncTest, ClosedChannelStillYieldsWhatItHolds) {
  auto [tx, rx] = channel<int>(8);
  run([](ChannelSender<int>& tx, ChannelReceiver<int>& rx) -> Task<void> {
    EXPECT_TRUE(co_await tx.send(1));
    EXPECT_TRUE(co_await tx.send(2));
    tx.close();
    EXPECT_FALSE(co_await tx.send(3));
    EXPECT_FALSE(rx.is_closed());
    EXPECT_EQ(co_await rx.recv(), 1);
    EXPECT_EQ(co_await rx.recv(), 2);
    EXPECT_EQ(co_await rx.recv(), std::nullopt);
    EXPECT_TRUE(rx.is_closed());
  }(tx, rx));
}

// Senders waiting for room are released with false when the receiver goes away.
TEST_F(AsyncTest, DroppingTheReceiverReleasesBlockedSenders) {
  auto [tx, rx] = channel<int>(1);
  int v = 0;
  ASSERT_EQ(tx.try_send(v), TrySend::Sent);
  ASSERT_EQ(tx.try_send(v), TrySend::Full);
  std::vector<std::future<bool>> blocked;
  for (int i = 0; i < 4; ++i)
    blocked.push_back(start(tx.send(i)));
  rx = {};
  for (auto& f : blocked)
    EXPECT_FALSE(f.get());
  EXPECT_EQ(tx.try_send(v), TrySend::Closed);
}

// A send cancelled while waiting for room delivers nothing; a cancelled recv loses nothing.
TEST_F(AsyncTest, CancelledSendAndRecvTakeNothing) {
  auto [tx, rx] = channel<int>(1);
  run([](ChannelSender<int> tx, ChannelReceiver<int> rx) -> Task<void> {
    EXPECT_TRUE(co_await tx.send(1));
    auto timed_out = co_await with_timeout(5ms, tx.send(2));
    EXPECT_FALSE(timed_out);
    if (!timed_out) {
      EXPECT_EQ(timed_out.error().io.kind, IoKind::TimedOut);
    }
    EXPECT_EQ(co_await rx.recv(), 1);
    EXPECT_FALSE(co_await with_timeout(5ms, rx.recv()));
    EXPECT_TRUE(co_await tx.send(3));
    EXPECT_EQ(co_await rx.recv(), 3);
  }(tx, std::move(rx)));
}

// Receives that keep getting cancelled while producers send on other workers never swallow a
// value: everything sent is received in the end.
TEST_F(AsyncTest, RecvCancelRacingSendsLosesNothing) {
  constexpr int kTotal = 3000;
  auto [tx, rx] = channel<int>(2);
  auto producer = start([](ChannelSender<int> tx) -> Task<void> {
    for (int i = 0; i < kTotal; ++i) {
      co_await tx.send(i);
      if (i % 7 == 0) co_await hop();
    }
  }(std::move(tx)));
  const int received = run([](ChannelReceiver<int> rx) -> Task<int> {
    int count = 0;
    for (;;) {
      auto r = co_await with_timeout(std::chrono::microseconds(50), rx.recv());
      if (!r) continue;  // cancelled by the deadline: try again
      if (!*r) break;    // closed and drained
      EXPECT_EQ(**r, count);
      ++count;
    }
    co_return count;
  }(std::move(rx)));
  producer.get();
  EXPECT_EQ(received, kTotal);
}

}  // namespace
}  // namespace zav::test
