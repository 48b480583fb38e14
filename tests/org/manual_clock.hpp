// An organisation clock that only moves when the test says so: sleeps wait until `advance` has
// brought the time past their end (or their token is cancelled), and every sleep asked for is
// recorded, so a test can wait until a task is parked, see how long it asked to wait, and move on.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "core/async/notify.hpp"
#include "core/async/with_cancel.hpp"
#include "desktop/org/org_clock.hpp"

namespace zav::test {

class ManualClock final : public desktop::OrgClock {
 public:
  Instant now() const override {
    std::lock_guard lock(mutex_);
    return now_;
  }

  Task<Status> sleep(Duration d, CancellationToken token) const override {
    // A task already cancelled waits for nothing: not recorded, so it cannot pass for the next task's.
    if (token.is_cancelled()) co_return fail(CoreError::cancelled());
    Notify wake;
    Instant until;
    std::uint64_t id = 0;
    {
      std::lock_guard lock(mutex_);
      until = now_ + d;
      id = ++next_id_;
      waiters_.emplace(id, wake);
      asked_.push_back(std::chrono::duration_cast<std::chrono::seconds>(d));
    }
    Status outcome;
    for (;;) {
      {
        std::lock_guard lock(mutex_);
        if (now_ >= until) break;
      }
      Task<Status> woken = wait_for(wake);
      outcome = co_await with_cancel(token, std::move(woken));
      if (!outcome) break;
    }
    std::lock_guard lock(mutex_);
    waiters_.erase(id);
    co_return outcome;
  }

  void advance(Duration d) {
    std::vector<Notify> wake;
    {
      std::lock_guard lock(mutex_);
      now_ += d;
      for (auto& [id, w] : waiters_)
        wake.push_back(w);
    }
    for (const Notify& w : wake)
      w.notify_one();
  }

  // Every sleep asked for so far, in whole seconds, oldest first.
  std::vector<std::chrono::seconds> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::size_t sleeping() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }

 private:
  static Task<Status> wait_for(Notify wake) {
    auto woken = co_await wake.wait(asio::as_tuple(asio::use_awaitable));
    if (std::get<0>(woken)) co_return fail(CoreError::cancelled());
    co_return Status{};
  }

  mutable std::mutex mutex_;
  Instant now_ = Instant(std::chrono::hours(1000));
  mutable std::uint64_t next_id_ = 0;
  mutable std::map<std::uint64_t, Notify> waiters_;
  mutable std::vector<std::chrono::seconds> asked_;
};

}  // namespace zav::test
