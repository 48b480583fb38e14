#include "core/engine/durability_batcher.hpp"

#include "core/async/notify.hpp"
#include "core/async/timeout.hpp"
#include "core/engine/free_destinations.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <unordered_map>

namespace zav {

struct DurabilityBatcher::Pending {
  RemoteFsPtr fs;
  Placement placement;
  bool taken = false;  // by a batch; under the batcher's mutex
  Status result;       // set before `answered`
  std::atomic<bool> answered{false};
  Notify done;  // the batch answered, or the token was cancelled
};

namespace {

using PendingPtr = std::shared_ptr<DurabilityBatcher::Pending>;

// The groups of one batch settling side by side: the last one to end signals.
struct Join {
  explicit Join(std::size_t n) : left(n) {}
  std::atomic<std::size_t> left;
  Notify done;
};

}  // namespace

Task<Status> DurabilityBatcher::place(RemoteFsPtr fs, std::string staged, std::string target,
                                      CancellationToken cancel) {
  auto p = std::make_shared<Pending>();
  // The backend says how: only where free for a name seen free, with the bytes an upload held.
  p->placement = fs->placement_of(std::move(staged), std::move(target));
  p->fs = std::move(fs);
  // The last job still writing hands over the last placement: nothing is left to gather for.
  const bool last = more_coming_ && !more_coming_();
  bool start = false;
  std::optional<CancellationToken> full;
  {
    std::lock_guard lock(m_);
    pending_.push_back(p);
    start = !running_;
    running_ = true;
    if (pending_.size() == kFullBatch || last) full = gathering_;
  }
  if (full) full->cancel();
  if (start) {
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(asio::make_strand(ex), run_batches(shared_from_this()), asio::detached);
  }
  // A cancel wakes the wait (at once when already cancelled) instead of racing it: no task of its own.
  const CancelRegistration woken_on_cancel = cancel.on_cancel([p] { p->done.notify_one(); });
  (void)co_await p->done.wait();
  if (!p->answered) {
    {
      std::lock_guard lock(m_);
      if (!p->taken) {
        std::erase(pending_, p);
        co_return fail(CoreError::cancelled());
      }
    }
    // Taken by a batch already: its answer comes soon, whatever the token.
    while (!p->answered)
      (void)co_await p->done.wait();
  }
  co_return p->result;
}

std::size_t DurabilityBatcher::waiting() const {
  std::lock_guard lock(m_);
  return pending_.size();
}

Task<void> DurabilityBatcher::settle_group(std::vector<PendingPtr> group) {
  std::vector<Placement> moves;
  moves.reserve(group.size());
  for (const auto& p : group) {
    const Placement& m = p->placement;
    // Held bytes go to the settle, never copied: this placement needs its names only from now on.
    moves.push_back(Placement{m.from, m.to, m.where_free, std::move(p->placement.contents), m.mode});
  }
  const RemoteFsPtr fs = group.front()->fs;
  const std::vector<Status> out = co_await fs->settle(std::move(moves));
  for (std::size_t i = 0; i < group.size(); ++i) {
    Status result = i < out.size() ? out[i] : fail(CoreError::transfer("the file was not put in place"));
    const Placement& m = group[i]->placement;
    if (!result && m.where_free && result.error().is(CoreError::Kind::Io) &&
        result.error().io.kind == IoKind::AlreadyExists)
      result = fail(appeared_meanwhile(m.to));
    group[i]->result = std::move(result);
    group[i]->answered = true;
    group[i]->done.notify_one();
  }
}

namespace {

Task<void> settle_and_join(std::vector<PendingPtr> group, std::shared_ptr<Join> join,
                           Task<void> (*settle)(std::vector<PendingPtr>)) {
  co_await settle(std::move(group));
  if (join->left.fetch_sub(1) == 1) join->done.notify_one();
}

}  // namespace

Task<void> DurabilityBatcher::run_batches(std::shared_ptr<DurabilityBatcher> self) {
  auto ex = co_await asio::this_coro::executor;
  for (;;) {
    // A batch gathers for a moment (or until it is full): every flush costs the disk a commit.
    CancellationToken full;
    bool gather = false;
    {
      std::lock_guard lock(self->m_);
      // Nothing handed over since the last batch: no gathering wait for nothing, which a runtime
      // stopped meanwhile would leave holding the batcher (the wait is parked on its token).
      if (self->pending_.empty()) {
        self->running_ = false;
        co_return;
      }
      self->gathering_ = full;
      gather = self->pending_.size() < kFullBatch;
    }
    // Called without the lock: it takes the engine's.
    if (gather && self->more_coming_ && !self->more_coming_()) gather = false;
    if (gather) (void)co_await sleep_for(kGather, full);
    std::vector<PendingPtr> batch;
    {
      std::lock_guard lock(self->m_);
      batch.swap(self->pending_);
      for (auto& p : batch)
        p->taken = true;
      if (batch.empty()) self->running_ = false;
    }
    if (batch.empty()) co_return;
    // One settle per backend, in order of arrival: connections with one label reach the same files
    // (the pool lends a site's jobs several, and every local one is the one disk).
    std::vector<std::vector<PendingPtr>> groups;
    std::unordered_map<std::string, std::size_t> index;
    for (auto& p : batch) {
      auto [it, added] = index.try_emplace(p->fs->label(), groups.size());
      if (added) groups.emplace_back();
      groups[it->second].push_back(std::move(p));
    }
    if (groups.size() == 1) {
      co_await settle_group(std::move(groups.front()));
      continue;
    }
    auto join = std::make_shared<Join>(groups.size());
    for (auto& g : groups)
      asio::co_spawn(ex, settle_and_join(std::move(g), join, &DurabilityBatcher::settle_group),
                     asio::detached);
    (void)co_await join->done.wait();
  }
}

}  // namespace zav
