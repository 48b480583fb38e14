/*
 * Moves files straight through the SFTP backend, with one coroutine per job slot and a shared,
 * locked list that feeds them. run_direct opens a first connection, plans the file pairs over it
 * and hands it to slot 0; the other slots open their own. A slot takes a pair, copies it under a
 * side name, renames it and adds its bytes to the totals. A failure goes into the same list, which
 * then hands out nothing more, and the outcome is read once the slots have ended.
 */
#include "bench/sftp/direct.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include "bench/pinned_host_key.hpp"
#include "core/async/block_on.hpp"
#include "core/async/cancel.hpp"
#include "core/fs/local/fd_stream.hpp"
#include "core/fs/sftp/sftp_fs.hpp"

namespace zav::bench {
namespace {

namespace fs = std::filesystem;

struct Item {
  std::string local, remote;
};

// The files still to move, handed out one at a time; the first failure stops the rest.
class WorkList {
 public:
  explicit WorkList(std::vector<Item> items) : items_(std::move(items)) {}
  // Comes back empty both when the list is used up and after a failure, so a slot needs a single
  // check to know it must stop.
  std::optional<Item> take() {
    std::lock_guard lock(mutex_);
    if (error_ || next_ >= items_.size()) return std::nullopt;
    return items_[next_++];
  }
  void add(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    totals_.bytes += bytes;
    ++totals_.files;
  }
  // Slots can fail at about the same time; the error that gets the lock first is kept.
  void fail_with(CoreError e) {
    std::lock_guard lock(mutex_);
    if (!error_) error_ = std::move(e);
  }
  // An error wins over the totals: files moved before the failure are not reported.
  Result<Totals> result() {
    std::lock_guard lock(mutex_);
    if (error_) return fail(*error_);
    return totals_;
  }

 private:
  std::mutex mutex_;
  std::vector<Item> items_;
  std::size_t next_ = 0;
  Totals totals_;
  std::optional<CoreError> error_;
};

Task<Result<std::shared_ptr<sftp::SftpFs>>> connect(const Options& o) {
  SftpConnectArgs args;
  args.host = o.host;
  args.port = o.port;
  args.user = o.user;
  args.auth.method = SshAuth::KeyFile{o.key, std::nullopt};
  args.route.via = SshRoute::Direct{};
  args.host_keys = std::make_shared<PinnedHostKey>(o.fingerprint);
  return sftp::SftpFs::connect(std::move(args));
}

// The final name appears only after the upload and the close have both succeeded, because each
// ZAV_CO_TRY returns at the first error. For "/up/a.bin" the data goes to "/up/a.bin.zavpart"
// until the rename.
Task<Result<std::uint64_t>> upload_one(sftp::SftpFs& remote, const Item& item,
                                       const CancellationToken& cancel) {
  ZAV_CO_TRY(auto file, co_await local::FdFile::open(item.local, O_RDONLY));
  std::string part = item.remote + ".zavpart";
  ZAV_CO_TRY(auto n, co_await remote.upload(part, 0, file, cancel));
  ZAV_CO_TRY_VOID(co_await file.close());
  ZAV_CO_TRY_VOID(co_await remote.rename(part, item.remote));
  co_return n;
}

Task<Result<std::uint64_t>> download_one(sftp::SftpFs& remote, const Item& item,
                                         const CancellationToken& cancel) {
  std::string part = item.local + ".zavpart";
  // O_TRUNC empties a side file left by an earlier run; without it, the tail of a longer old file
  // would outlast a shorter new one.
  ZAV_CO_TRY(auto file, co_await local::FdFile::open(part, O_WRONLY | O_CREAT | O_TRUNC, 0644));
  ZAV_CO_TRY(auto n, co_await remote.download(item.remote, 0, file, cancel));
  // Closed before the rename, so an error that shows only on closing still keeps the file from its
  // final name.
  ZAV_CO_TRY_VOID(co_await file.close());
  std::error_code ec;
  fs::rename(part, item.local, ec);
  if (ec) co_return fail(CoreError::from_error_code(ec));
  co_return n;
}

// One job slot: its own connection, files from the list until none is left.
Task<void> job_slot(const Options& o, WorkList& work, std::shared_ptr<sftp::SftpFs> first) {
  // Null for all slots but the first: those connect here, alongside each other.
  auto conn = first;
  if (!conn) {
    auto made = co_await connect(o);
    if (!made) {
      work.fail_with(made.error());
      co_return;
    }
    conn = std::move(*made);
  }
  CancellationToken cancel;
  // The pair is a copy in this coroutine's frame, so the references passed to upload_one and
  // download_one stay valid while they are suspended.
  while (auto item = work.take()) {
    // if/else, not ?: : g++ 12 destroys a ?: temporary around co_await twice.
    Result<std::uint64_t> moved;
    if (o.direction == "upload")
      moved = co_await upload_one(*conn, *item, cancel);
    else
      moved = co_await download_one(*conn, *item, cancel);
    // Leaves the loop, not the coroutine, so the connection is still closed below.
    if (!moved) {
      work.fail_with(moved.error());
      break;
    }
    work.add(*moved);
  }
  (void)co_await conn->close();
}

// The files to move: one pair for a file, or each file directly inside the folder (the folder made
// on the receiving side first).
Task<Result<std::vector<Item>>> plan(const Options& o, sftp::SftpFs& remote) {
  std::vector<Item> items;
  if (o.direction == "upload") {
    // The disk decides here, not `o.folder`. A missing path also counts as a single file and fails
    // later, when upload_one opens it.
    if (!fs::is_directory(o.local)) co_return std::vector<Item>{{o.local, o.remote}};
    ZAV_CO_TRY_VOID(co_await remote.create_dir_all(o.remote));
    for (const auto& e : fs::directory_iterator(o.local))
      if (e.is_regular_file())
        items.push_back({e.path().string(), remote.join_path(o.remote, e.path().filename().string())});
  } else {
    ZAV_CO_TRY(auto entry, co_await remote.stat(o.remote));
    if (!entry) co_return fail(CoreError::not_found(o.remote));
    if (!entry->is_dir()) co_return std::vector<Item>{{o.local, o.remote}};
    fs::create_directories(o.local);
    ZAV_CO_TRY(auto list, co_await remote.list(o.remote));
    for (const auto& e : list)
      if (e.kind == EntryKind::File) items.push_back({(fs::path(o.local) / e.name).string(), e.path});
  }
  // Directory iteration has no set order; sorting makes the files go out in the same order on each
  // run.
  std::sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.remote < b.remote; });
  co_return items;
}

}  // namespace

Result<Totals> run_direct(Runtime& rt, const Options& o) {
  auto first = block_on(rt.executor(), connect(o));
  if (!first) return fail(first.error());
  auto items = block_on(rt.executor(), plan(o, **first));
  if (!items) return fail(items.error());
  WorkList work(std::move(*items));
  std::vector<std::future<void>> slots;
  // With jobs = 3, slot 0 reuses the planning connection and slots 1 and 2 open two more. The
  // slots hold `work` and `o` by reference, so the futures are waited for before either goes away.
  for (unsigned i = 0; i < o.jobs; ++i)
    slots.push_back(
        asio::co_spawn(rt.executor(), job_slot(o, work, i == 0 ? *first : nullptr), asio::use_future));
  for (auto& s : slots)
    s.get();
  return work.result();
}

}  // namespace zav::bench
