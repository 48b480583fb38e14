#include "core/fs/local/local_fs.hpp"

#include "core/async/blocking.hpp"
#include "core/fs/copy.hpp"
#include "core/fs/local/fd_stream.hpp"
#include "core/fs/local/read_ahead.hpp"
#include "core/fs/local/write_behind.hpp"
#include "core/log/logger.hpp"
#include "core/text/utf8_lossy.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <fmt/format.h>

namespace zav {

namespace {

Status errno_status(int r) {
  if (r < 0) return fail(CoreError::from_errno(errno));
  return {};
}

// Runs one path system call on the blocking pool and maps its failure.
template <class F>
Task<Status> blocking_call(F call) {
  auto work = [call = std::move(call)]() { return errno_status(call()); };
  co_return co_await run_blocking(std::move(work));
}

// A rename on the blocking pool (refusing a taken target, or replacing it), then a flush of the
// folder that gained the name, so that it survives a crash.
Task<Status> move_entry(std::string from, std::string to, std::string folder, bool refusing) {
  auto work = [&]() -> Status {
    const int r =
        refusing ? local::rename_refusing_now(from.c_str(), to.c_str()) : ::rename(from.c_str(), to.c_str());
    if (r < 0) return fail(CoreError::from_errno(errno));
    local::flush_folder_now(folder);
    return {};
  };
  co_return co_await run_blocking(std::move(work));
}

}  // namespace

struct LocalFs::Umask {
  std::once_flag read;
  std::uint32_t value = 022;
  mode_t apply(std::uint32_t mode) {
    std::call_once(read, [this] { value = process_umask(); });
    return static_cast<mode_t>(mode & ~value & 07777);
  }
};

// The most a `with_held_writes` upload keeps in memory: jobs waiting for a slow settle hold their
// bytes meanwhile, where written they would sit in the page cache, which the kernel can write back.
constexpr std::size_t kHeldAtMost = 64 * 1024;

// The small files a `with_held_writes` variant took and `settle` has not yet been handed.
struct LocalFs::Held {
  struct File {
    Bytes bytes;
    std::optional<std::uint32_t> mode;
  };
  std::mutex m;
  std::unordered_map<std::string, File> files;
};

LocalFs::LocalFs(UploadSync sync) : sync_(sync), umask_(std::make_shared<Umask>()) {}

std::shared_ptr<RemoteFs> LocalFs::with_deferred_sync() {
  auto fs = std::make_shared<LocalFs>(*this);
  fs->sync_ = UploadSync::Deferred;
  return fs;
}

std::shared_ptr<RemoteFs> LocalFs::with_refusing_rename() {
  auto fs = std::make_shared<LocalFs>(*this);
  fs->refusing_ = true;
  return fs;
}

std::shared_ptr<RemoteFs> LocalFs::with_upload_mode(std::uint32_t mode) {
  auto fs = std::make_shared<LocalFs>(*this);
  fs->mode_ = mode;
  return fs;
}

std::shared_ptr<RemoteFs> LocalFs::with_held_writes() {
  auto fs = std::make_shared<LocalFs>(*this);
  fs->sync_ = UploadSync::Deferred;
  fs->held_ = std::make_shared<Held>();
  return fs;
}

Placement LocalFs::placement_of(std::string staged, std::string target) {
  Placement p{std::move(staged), std::move(target), refusing_};
  if (!held_) return p;
  std::lock_guard lock(held_->m);
  auto it = held_->files.find(p.from);
  if (it == held_->files.end()) return p;
  p.contents = std::move(it->second.bytes);
  p.mode = it->second.mode;
  held_->files.erase(it);
  return p;
}

Task<Result<std::string>> LocalFs::home() {
  for (const char* name : {"HOME", "USERPROFILE"})
    if (const char* value = std::getenv(name)) co_return text::utf8_lossy(value);
  co_return fail(CoreError::path("cannot determine home directory"));
}

Task<Result<std::optional<Entry>>> LocalFs::stat(std::string path) {
  auto work = [&]() -> Result<std::optional<Entry>> {
    struct stat st {};
    if (::lstat(path.c_str(), &st) < 0) {
      // Nothing there: a missing entry, or a component of the path that is no folder.
      if (errno == ENOENT || errno == ENOTDIR) return std::optional<Entry>{};
      return fail(CoreError::from_errno(errno));
    }
    return std::optional<Entry>(local_entry(path, st));
  };
  co_return co_await run_blocking(std::move(work));
}

Task<Result<StatAndBytes>> LocalFs::stat_and_read(std::string path, std::uint64_t limit,
                                                  const CancellationToken&) {
  auto work = [&]() -> Result<StatAndBytes> {
    StatAndBytes out;
    struct stat st {};
    if (::lstat(path.c_str(), &st) < 0) {
      if (errno == ENOENT || errno == ENOTDIR) return out;
      return fail(CoreError::from_errno(errno));
    }
    out.entry = local_entry(path, st);
    if (!S_ISREG(st.st_mode) || static_cast<std::uint64_t>(st.st_size) > limit) return out;
    // Replaced by a link meanwhile: refused, never followed.
    ZAV_TRY(local::FdFile file, local::FdFile::open_now(path, O_RDONLY | O_NOFOLLOW));
    // Room for one byte more than the look saw, so that a file that grew shows as longer.
    Bytes bytes(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t n =
          ::pread(file.fd(), bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(CoreError::from_errno(errno));
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    bytes.resize(have);
    out.bytes = std::move(bytes);
    return out;
  };
  co_return co_await run_blocking(std::move(work));
}

Task<Result<std::vector<Entry>>> LocalFs::list(std::string path) {
  // One blocking task reads the folder and the metadata of each child (fstatat on the open folder,
  // links not followed); a child whose metadata cannot be read is left out.
  auto work = [&]() -> Result<std::vector<Entry>> {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return fail(CoreError::from_errno(errno));
    std::vector<Entry> out;
    for (;;) {
      errno = 0;
      dirent* d = ::readdir(dir);
      if (!d) {
        int err = errno;
        ::closedir(dir);
        if (err) return fail(CoreError::from_errno(err));
        return out;
      }
      std::string_view name = d->d_name;
      if (name == "." || name == "..") continue;
      struct stat st {};
      std::string child = join_path(path, name);
      if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) < 0) {
        // Vanished meanwhile or unreadable: one such child never fails the listing.
        ZAV_LOG_DEBUG("zav_core::fs::local", "skipping {}: {}", child,
                      CoreError::from_errno(errno).message());
        continue;
      }
      out.push_back(local_entry(child, st));
    }
  };
  co_return co_await run_blocking(std::move(work));
}

Task<Status> LocalFs::mkdir(std::string path) {
  auto call = [&] { return ::mkdir(path.c_str(), 0777); };
  co_return co_await blocking_call(std::move(call));
}

Task<Status> LocalFs::remove_file(std::string path) {
  auto call = [&] { return ::unlink(path.c_str()); };
  co_return co_await blocking_call(std::move(call));
}

Task<Status> LocalFs::remove_dir(std::string path) {
  auto call = [&] { return ::rmdir(path.c_str()); };
  co_return co_await blocking_call(std::move(call));
}

Task<Status> LocalFs::rename(std::string from, std::string to) {
  std::string folder = parent_path(to);
  return move_entry(std::move(from), std::move(to), std::move(folder), refusing_);
}

Task<Status> LocalFs::replace(std::string from, std::string to) {
  std::string folder = parent_path(to);
  return move_entry(std::move(from), std::move(to), std::move(folder), false);
}

Task<Result<std::uint64_t>> LocalFs::download(std::string path, std::uint64_t offset, ByteSink& sink,
                                              const CancellationToken& cancel) {
  // One pool task opens the file and, when what is left fits one chunk, reads it and closes the
  // file too: a small file costs no pump. A file that grew meanwhile goes on through the read-ahead.
  ChunkBlock head = new_chunk_block();
  std::size_t have = 0;
  bool ended = false;
  auto opening = [&]() -> Result<local::FdFile> {
    ZAV_TRY(local::FdFile file, local::FdFile::open_now(path, O_RDONLY));
    struct stat st {};
    if (::fstat(file.fd(), &st) < 0) return fail(CoreError::from_errno(errno));
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size > offset && size - offset >= kChunkSize) {
      if (::lseek(file.fd(), static_cast<off_t>(offset), SEEK_SET) < 0)
        return fail(CoreError::from_errno(errno));
      return file;
    }
    while (have < kChunkSize) {
      const ssize_t n =
          ::pread(file.fd(), head.get() + have, kChunkSize - have, static_cast<off_t>(offset + have));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(CoreError::from_errno(errno));
      if (n == 0) {
        ended = true;
        (void)::close(file.release());
        return file;
      }
      have += static_cast<std::size_t>(n);
    }
    if (::lseek(file.fd(), static_cast<off_t>(offset + have), SEEK_SET) < 0)
      return fail(CoreError::from_errno(errno));
    return file;
  };
  ZAV_CO_TRY(local::FdFile file, co_await run_blocking(opening));
  const std::span<const std::uint8_t> first(head.get(), have);
  if (have > 0) ZAV_CO_TRY_VOID(co_await write_all(sink, first, &cancel));
  if (ended) {
    ZAV_CO_TRY_VOID(co_await sink.flush());
    co_return have;
  }
  local::ReadAhead ahead(file);
  auto copied = co_await copy_stream(ahead, sink, cancel);
  co_await ahead.finish();
  co_await file.close();
  if (!copied) co_return copied;
  co_return have + *copied;
}

Task<Result<Bytes>> LocalFs::preview(std::string path, std::uint64_t offset, std::uint64_t length) {
  // Open, read and close in one pool task: a player asks for range after range of one file.
  auto reading = [&]() -> Result<Bytes> {
    // No more room than the file holds past the offset now.
    ZAV_TRY(local::OpenedRange range, local::open_range_now(path, offset, std::min(length, kPreviewLimit)));
    Bytes out(static_cast<std::size_t>(range.length));
    std::size_t have = 0;
    while (have < out.size()) {
      const ssize_t n =
          ::pread(range.file.fd(), out.data() + have, out.size() - have, static_cast<off_t>(offset + have));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(CoreError::from_errno(errno));
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    out.resize(have);
    return out;
  };
  co_return co_await run_blocking(reading);
}

Task<Result<std::uint64_t>> LocalFs::upload(std::string path, std::uint64_t offset, ByteSource& source,
                                            const CancellationToken& cancel) {
  // The first chunk is read before the file is opened: a source that ends within it (a small file
  // read whole) is opened, written, made durable (unless deferred) and closed in one pool task, with
  // no pump. A source that fails before its first chunk leaves the file as it was.
  ChunkBlock head = new_chunk_block();
  std::size_t have = 0;
  bool ended = false;
  while (!ended && have < kChunkSize) {
    const std::span<std::uint8_t> room(head.get() + have, kChunkSize - have);
    auto n = co_await read_or_cancel(source, room, cancel);
    if (!n) co_return fail(std::move(n.error()));
    ended = *n == 0;
    have += *n;
  }
  const std::span<const std::uint8_t> first(head.get(), have);
  const bool sync = sync_ == UploadSync::Each;
  std::optional<mode_t> mode;
  if (mode_) mode = umask_->apply(*mode_);
  if (held_) {
    std::lock_guard lock(held_->m);
    // A small new file waits for its settle; anything else is written now, and replaces what was held.
    if (offset == 0 && ended && have <= kHeldAtMost) {
      held_->files.insert_or_assign(path, Held::File{Bytes(first.begin(), first.end()), mode});
      co_return have;
    }
    held_->files.erase(path);
  }
  auto writing = [&]() -> Result<local::FdFile> {
    ZAV_TRY(local::FdFile file, local::open_upload_target_now(path, offset));
    ZAV_TRY_VOID(local::write_all_now(file.fd(), first));
    if (!ended) return file;
    ZAV_TRY_VOID(local::end_upload_now(file, path, sync, mode));
    return file;
  };
  ZAV_CO_TRY(local::FdFile file, co_await run_blocking(writing));
  if (ended) co_return have;
  local::WriteBehind behind(file);
  auto copied = co_await copy_stream(source, behind, cancel);
  // A source that broke: every byte it gave goes into the file, so a resume continues from there.
  if (!copied && !copied.error().is(CoreError::Kind::Cancelled)) (void)co_await behind.flush();
  // Nothing is written after this, so a cancelled upload leaves a prefix that stays as it is.
  co_await behind.finish();
  if (!copied) {
    co_await file.close();
    co_return copied;
  }
  auto ending = [&]() { return local::end_upload_now(file, path, sync, mode); };
  ZAV_CO_TRY_VOID(co_await run_blocking(ending));
  co_return have + *copied;
}

Task<Status> LocalFs::chmod(std::string path, std::uint32_t mode) {
  // glibc refuses a link here (EOPNOTSUPP) instead of changing what it points to.
  auto call = [&] {
    return ::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(mode & 07777), AT_SYMLINK_NOFOLLOW);
  };
  co_return co_await blocking_call(std::move(call));
}

std::uint32_t process_umask() {
  // Read, never set: umask(2) would change it for every thread for a moment.
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.starts_with("Umask:")) return static_cast<std::uint32_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

std::string LocalFs::join_path(std::string_view folder, std::string_view name) const {
  // Never converted: a path that reaches a file must keep the file's own bytes.
  if (name.starts_with('/')) return std::string(name);
  std::string out(folder);
  if (!out.empty() && out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string LocalFs::parent_path(std::string_view path) const {
  if (path.find_first_not_of('/') == std::string_view::npos) return std::string(path);  // "" or a root
  while (path.back() == '/')
    path.remove_suffix(1);
  auto pos = path.rfind('/');
  if (pos == std::string_view::npos) return {};
  std::string_view parent = path.substr(0, pos);
  while (parent.size() > 1 && parent.back() == '/')
    parent.remove_suffix(1);
  if (parent.empty()) parent = "/";
  return std::string(parent);
}

}  // namespace zav
