// LocalFs::settle: a batch of staged files made durable and put in place. Flushed one by one as
// they are written, each file costs a journal commit of its own. Where the file system's
// syncfs(2) writes back every dirty file and commits its journal, one call per batch makes the
// whole batch durable, and each file is then only checked for a write-back failure of its own;
// elsewhere, while much else waits to be written, or when that call fails, the files' write-back
// is started at once and they are then flushed side by side, sharing a few commits.
#include "core/async/blocking.hpp"
#include "core/async/notify.hpp"
#include "core/fs/local/fd_stream.hpp"
#include "core/fs/local/local_fs.hpp"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>

namespace zav {

namespace {

// Pool tasks flushing side by side: enough for the disk to group the flushes, few enough to leave
// the pool's other threads to the transfers still running.
constexpr std::size_t kFlushTasks = 4;

struct Batch {
  std::vector<Placement> moves;
  std::vector<std::string> staged_folders;  // each staged file's folder
  std::vector<std::string> folders;         // each move's target folder
  std::vector<Status> out;
  std::vector<local::FdFile> written;  // a held file's descriptor, kept from its write to its check
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> working{0};
  std::atomic<bool> finished{false};
  Notify done;
};

// Runs `check` on a descriptor of the staged file: the one that wrote it in this batch, or else
// one opened now. Either reports a write-back failure that nobody has seen yet; the file written
// here is closed then, and a failed close fails it too.
template <class Check>
Status on_descriptor(Batch& b, std::size_t i, Check check) {
  local::FdFile& kept = b.written[i];
  const int fd =
      kept.fd() >= 0 ? kept.release() : ::open(b.moves[i].from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return fail(CoreError::from_errno(errno));
  const int r = check(fd);
  int err = errno;
  if (::close(fd) < 0 && errno != EINTR && r == 0) return fail(CoreError::from_errno(errno));
  if (r < 0) return fail(CoreError::from_errno(err));
  return {};
}

Status flush_file(Batch& b, std::size_t i) {
  return on_descriptor(b, i, [](int fd) { return ::fsync(fd); });
}

// After the file system was synced: waits for any write-back of the file still running and answers
// its failure, without a flush or a journal commit of its own.
Status check_written(Batch& b, std::size_t i) {
  return on_descriptor(b, i, [](int fd) {
    return ::sync_file_range(
        fd, 0, 0, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
  });
}

// Journalling disk file systems whose syncfs(2) writes back every file and commits the journal with
// a cache flush. Others (network and user-space file systems among them) may answer it without
// doing as much as a flush of each file does.
bool syncs_whole_file_system(int fd) {
  struct statfs s {};
  if (::fstatfs(fd, &s) < 0) return false;
  switch (static_cast<unsigned long>(s.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Above this much data waiting to be written back on the whole computer, a batch flushes its own
// files only: syncfs(2) would wait for every other program's writes too (data may stay dirty for
// minutes), where an fsync of each file waits for little more than its own.
constexpr std::uint64_t kSyncfsDirtyLimit = 128ull << 20;

// Dirty and Writeback of /proc/meminfo, in bytes; unknown counts as too much.
std::uint64_t waiting_writeback() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t kib = 0, total = 0;
  int seen = 0;
  while (seen < 2 && in >> key >> kib) {
    if (key == "Dirty:" || key == "Writeback:") {
      total += kib << 10;
      ++seen;
    }
    in.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return seen == 2 ? total : std::numeric_limits<std::uint64_t>::max();
}

// One syncfs(2) per file system holding the staged files. False when any of them cannot be synced
// so, or much else is waiting to be written (the caller then flushes each file).
bool sync_file_systems(const Batch& b) {
  if (waiting_writeback() > kSyncfsDirtyLimit) return false;
  std::map<dev_t, int> devices;
  bool ok = true;
  for (const auto& folder : std::set<std::string>(b.staged_folders.begin(), b.staged_folders.end())) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat st {};
    ok = fd >= 0 && syncs_whole_file_system(fd) && ::fstat(fd, &st) == 0;
    if (ok && devices.try_emplace(st.st_dev, fd).second) continue;
    if (fd >= 0) ::close(fd);
    if (!ok) break;
  }
  for (const auto& [dev, fd] : devices) {
    ok = ok && ::syncfs(fd) == 0;
    ::close(fd);
  }
  return ok;
}

// The renames (where free only where asked), once every file is durable, then one flush of each folder that
// gained a name.
void place_all(Batch& b) {
  std::set<std::string> touched;
  for (std::size_t i = 0; i < b.moves.size(); ++i) {
    if (!b.out[i]) continue;
    int err = 0;
    {
      const Placement& m = b.moves[i];
      local::FolderTurn turn(m.to);
      const int r = m.where_free ? local::rename_refusing_now(m.from.c_str(), m.to.c_str())
                                 : ::rename(m.from.c_str(), m.to.c_str());
      if (r < 0) err = errno;
    }
    if (err != 0) {
      b.out[i] = fail(CoreError::from_errno(err));
      continue;
    }
    touched.insert(b.folders[i]);
  }
  for (const auto& folder : touched)
    local::flush_folder_now(folder);
}

void finish(Batch& b) {
  place_all(b);
  b.finished = true;
  b.done.notify_one();
}

// One pool task: flushes files until none is left; the last task to end places them all.
void flush_share(const std::shared_ptr<Batch>& b) {
  for (;;) {
    const std::size_t i = b->next.fetch_add(1);
    if (i >= b->moves.size()) break;
    if (b->out[i]) b->out[i] = flush_file(*b, i);
  }
  if (b->working.fetch_sub(1) != 1) return;
  finish(*b);
}

// A file whose bytes its upload held, written now (flushed with the rest of the batch) and kept
// open for its check.
Result<local::FdFile> write_held(const Placement& m) {
  ZAV_TRY(local::FdFile file, local::open_upload_target_now(m.from, 0));
  ZAV_TRY_VOID(local::write_all_now(file.fd(), *m.contents));
  if (m.mode) local::give_mode_now(file, m.from, static_cast<mode_t>(*m.mode));
  return file;
}

// The batch's first pool task: the held files written, then the whole file systems synced at
// once, or else each file flushed.
void settle_now(const std::shared_ptr<Batch>& b) {
  for (std::size_t i = 0; i < b->moves.size(); ++i) {
    if (!b->moves[i].contents) continue;
    auto file = write_held(b->moves[i]);
    if (file)
      b->written[i] = std::move(*file);
    else
      b->out[i] = fail(std::move(file.error()));
  }
  if (sync_file_systems(*b)) {
    for (std::size_t i = 0; i < b->moves.size(); ++i)
      if (b->out[i]) b->out[i] = check_written(*b, i);
    finish(*b);
    return;
  }
  // Write-back of every file this batch wrote starts at once: the flushes that follow then find
  // their data on its way (the disk gets it in a few large requests) and mostly share journal
  // commits, where flushing each file from cold takes a commit and a wait of its own.
  for (auto& file : b->written)
    if (file.fd() >= 0) (void)::sync_file_range(file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
  const std::size_t tasks = std::min(kFlushTasks, b->moves.size());
  b->working = tasks;
  for (std::size_t t = 1; t < tasks; ++t)
    detail::post_blocking([b] { flush_share(b); });
  flush_share(b);
}

}  // namespace

Task<std::vector<Status>> LocalFs::settle(std::vector<Placement> batch) {
  if (batch.empty()) co_return std::vector<Status>{};
  // Shared with the pool tasks: they finish the batch even if this coroutine is abandoned.
  auto b = std::make_shared<Batch>();
  for (const auto& m : batch) {
    b->staged_folders.push_back(parent_path(m.from));
    b->folders.push_back(parent_path(m.to));
  }
  b->moves = std::move(batch);
  b->out.resize(b->moves.size());
  b->written.resize(b->moves.size());
  detail::post_blocking([b] { settle_now(b); });
  (void)co_await b->done.wait();
  // Abandoned before the end: what becomes of each file is not known here.
  if (!b->finished) co_return std::vector<Status>(b->moves.size(), fail(CoreError::cancelled()));
  co_return b->out;
}

}  // namespace zav
