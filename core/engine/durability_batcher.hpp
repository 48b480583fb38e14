// DurabilityBatcher: puts finished jobs' staged files in place on backends with batched syncs (the
// local disk) many at a time, so that a flush is shared by a batch instead of paid per file. A job
// hands its placement over once its data is written and waits; a batch takes every placement handed
// over while the one before it ran and during kGather after that (or until kFullBatch wait), the
// gathering left out or cut short once no further placement may come (`set_more_coming`). A batch is
// settled through `RemoteFs::settle` (files flushed, then renamed, then folders flushed), one call per
// backend (connections with one label reach the same files), those calls side by side.
//
// Contract: `place` answers success only once the file is durable under its final name, so the job
// may be marked completed. A file staged through a destination's `with_refusing_rename` variant (a
// name its folder job saw free) takes the name only where nothing is; a file there meanwhile stays
// and the placement fails as `appeared_meanwhile`, the staged file kept. A token cancelled before a batch has
// taken the placement answers CoreError::Cancelled at once and the staged file is untouched; once taken, the
// batch's answer comes whatever the token (a batch is short: a flush of its files). Threads: every member may
// be called from any thread; batches run in a task of their own.
#pragma once

#include "core/async/cancel.hpp"
#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zav {

class DurabilityBatcher : public std::enable_shared_from_this<DurabilityBatcher> {
 public:
  static std::shared_ptr<DurabilityBatcher> make() { return std::make_shared<DurabilityBatcher>(); }

  // Waits until `staged` on `fs` is durable and renamed onto `target` (a file there replaced),
  // with every other placement of its batch.
  Task<Status> place(RemoteFsPtr fs, std::string staged, std::string target, CancellationToken cancel);
  // Placements handed over and not yet taken by a batch.
  std::size_t waiting() const;
  // Whether a placement may still come soon (a job is still writing); without it a batch always
  // gathers. Set before the first placement; called on any thread, without the batcher's lock.
  using MoreComing = std::function<bool()>;
  void set_more_coming(MoreComing more_coming) { more_coming_ = std::move(more_coming); }

  struct Pending;  // one placement handed over (the .cpp's)

  // How long a batch gathers placements before it settles, and how many end that at once.
  static constexpr auto kGather = std::chrono::milliseconds(10);
  static constexpr std::size_t kFullBatch = 256;

 private:
  // Runs batches until nothing waits.
  static Task<void> run_batches(std::shared_ptr<DurabilityBatcher> self);
  static Task<void> settle_group(std::vector<std::shared_ptr<Pending>> group);

  mutable std::mutex m_;
  std::vector<std::shared_ptr<Pending>> pending_;
  bool running_ = false;
  CancellationToken gathering_;  // cancelled once the gathering batch is full, or nothing more comes
  MoreComing more_coming_;
};

}  // namespace zav
