// LocalFs::settle: a batch of staged files made durable and put in place. Flushed one by one as
// they are written, each file costs a journal commit of its own; flushed side by side once written,
// the whole batch shares a few.
#include "core/async/blocking.hpp"
#include "core/async/notify.hpp"
#include "core/fs/local/fd_stream.hpp"
#include "core/fs/local/local_fs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <set>

namespace zav {

namespace {

// Pool tasks flushing side by side: enough for the disk to group the flushes, few enough to leave
// the pool's other threads to the transfers still running.
constexpr std::size_t kFlushTasks = 4;

struct Batch {
  std::vector<Placement> moves;
  std::vector<std::string> folders;  // each move's target folder
  std::vector<Status> out;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> working{0};
  std::atomic<bool> finished{false};
  Notify done;
};

Status flush_file(const std::string& path) {
  // fsync(2) on a descriptor opened now also reports a write-back failure nobody has seen yet.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(CoreError::from_errno(errno));
  const int r = ::fsync(fd);
  const int err = errno;
  ::close(fd);
  if (r < 0) return fail(CoreError::from_errno(err));
  return {};
}

// The renames, once every flush is done, then one flush of each folder that gained a name.
void place_all(Batch& b) {
  std::set<std::string> touched;
  for (std::size_t i = 0; i < b.moves.size(); ++i) {
    if (!b.out[i]) continue;
    if (::rename(b.moves[i].from.c_str(), b.moves[i].to.c_str()) < 0) {
      b.out[i] = fail(CoreError::from_errno(errno));
      continue;
    }
    touched.insert(b.folders[i]);
  }
  for (const auto& folder : touched)
    local::flush_folder_now(folder);
}

// One pool task: flushes files until none is left; the last task to end places them all.
void flush_share(const std::shared_ptr<Batch>& b) {
  for (;;) {
    const std::size_t i = b->next.fetch_add(1);
    if (i >= b->moves.size()) break;
    b->out[i] = flush_file(b->moves[i].from);
  }
  if (b->working.fetch_sub(1) != 1) return;
  place_all(*b);
  b->finished = true;
  b->done.notify_one();
}

}  // namespace

Task<std::vector<Status>> LocalFs::settle(std::vector<Placement> batch) {
  if (batch.empty()) co_return std::vector<Status>{};
  // Shared with the pool tasks: they finish the batch even if this coroutine is abandoned.
  auto b = std::make_shared<Batch>();
  for (const auto& m : batch)
    b->folders.push_back(parent_path(m.to));
  b->moves = std::move(batch);
  b->out.resize(b->moves.size());
  const std::size_t tasks = std::min(kFlushTasks, b->moves.size());
  b->working = tasks;
  for (std::size_t t = 0; t < tasks; ++t)
    detail::post_blocking([b] { flush_share(b); });
  (void)co_await b->done.wait();
  // Abandoned before the end: what becomes of each file is not known here.
  if (!b->finished) co_return std::vector<Status>(b->moves.size(), fail(CoreError::cancelled()));
  co_return b->out;
}

}  // namespace zav
