// A wait cancelled through its asio cancellation slot, on every primitive: it ends with
// operation_aborted and takes nothing, so what arrives afterwards is still there for the next wait.
#include "async_fixture.hpp"

#include "core/async/broadcast.hpp"
#include "core/async/cancel.hpp"
#include "core/async/mutex.hpp"
#include "core/async/notify.hpp"
#include "core/async/oneshot.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <future>

namespace zav::test {
namespace {

class AbortedWait : public AsyncTest {
 protected:
  // Starts a wait with `start(token)`, cancels it from this thread and answers its error code.
  template <class Start>
  ErrorCode cancel_wait(Start start) {
    asio::cancellation_signal signal;
    std::promise<ErrorCode> done;
    start(asio::bind_cancellation_slot(
        signal.slot(),
        asio::bind_executor(rt.executor(), [&done](ErrorCode ec, auto&&...) { done.set_value(ec); })));
    signal.emit(asio::cancellation_type::terminal);
    return done.get_future().get();
  }
};

const ErrorCode kAborted = asio::error::operation_aborted;

TEST_F(AbortedWait, NotifyKeepsTheNextPermit) {
  Notify n;
  EXPECT_EQ(cancel_wait([&](auto token) { n.wait(std::move(token)); }), kAborted);
  n.notify_one();  // nobody waits now: stored, not handed to the cancelled wait
  run([](Notify n) -> Task<void> { co_await n.wait(); }(n));
}

TEST_F(AbortedWait, TokenStaysUncancelled) {
  CancellationToken t;
  EXPECT_EQ(cancel_wait([&](auto token) { t.cancelled(std::move(token)); }), kAborted);
  EXPECT_FALSE(t.is_cancelled());
  t.cancel();
  run([](CancellationToken t) -> Task<void> { co_await t.cancelled(); }(t));
}

TEST_F(AbortedWait, MutexIsNotHandedToTheCancelledLock) {
  AsyncMutex m;
  auto held = m.try_lock();
  ASSERT_TRUE(held.owns_lock());
  EXPECT_EQ(cancel_wait([&](auto token) { m.lock(std::move(token)); }), kAborted);
  held.unlock();
  EXPECT_TRUE(m.try_lock().owns_lock());
}

TEST_F(AbortedWait, OneshotValueStaysForTheNextRecv) {
  auto [tx, rx] = oneshot<int>();
  EXPECT_EQ(cancel_wait([&](auto token) { rx.recv(std::move(token)); }), kAborted);
  EXPECT_TRUE(tx.send(7));
  EXPECT_EQ(rx.try_recv(), 7);
}

TEST_F(AbortedWait, BroadcastValueStaysForTheNextRecv) {
  auto tx = broadcast<int>(4);
  auto rx = tx.subscribe();
  EXPECT_EQ(cancel_wait([&](auto token) { rx.recv(std::move(token)); }), kAborted);
  tx.send(7);
  auto r = rx.try_recv();
  ASSERT_TRUE(r.is_value());
  EXPECT_EQ(r.value(), 7);
}

// The cancelled wait sits between two others: taking it out of the queue moves a neighbour,
// which must stay whole (Boost 1.81's handler move assignment would recurse without end).
TEST_F(AbortedWait, AWaitCancelledBetweenOthersLeavesThemWaiting) {
  CancellationToken t;
  std::promise<ErrorCode> first, middle, last;
  auto into = [&](std::promise<ErrorCode>& p) {
    return asio::bind_executor(rt.executor(), [&p](ErrorCode ec) { p.set_value(ec); });
  };
  asio::cancellation_signal signal;
  t.cancelled(into(first));
  t.cancelled(asio::bind_cancellation_slot(signal.slot(), into(middle)));
  t.cancelled(into(last));
  signal.emit(asio::cancellation_type::terminal);
  EXPECT_EQ(middle.get_future().get(), kAborted);
  t.cancel();
  EXPECT_EQ(first.get_future().get(), ErrorCode{});
  EXPECT_EQ(last.get_future().get(), ErrorCode{});
}

}  // namespace
}  // namespace zav::test
