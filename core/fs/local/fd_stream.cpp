#include "core/fs/local/fd_stream.hpp"

#include "core/async/blocking.hpp"
#include "core/log/logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unordered_map>

#include <fmt/format.h>

namespace zav::local {

namespace {
CoreError last_error() {
  return CoreError::from_errno(errno);
}
}  // namespace

Result<FdFile> FdFile::open_now(const std::string& path, int flags, unsigned mode) {
  // Opened without blocking so that a named pipe cannot hang the pool, then accepted only when it
  // is a regular file: a pipe or a device would never end (or never start) a transfer.
  int r;
  do
    r = ::open(path.c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode);
  while (r < 0 && errno == EINTR);
  if (r < 0) return fail(last_error());
  FdFile file(r);
  struct stat st {};
  if (::fstat(r, &st) < 0) return fail(last_error());
  if (S_ISDIR(st.st_mode)) return fail(CoreError::from_errno(EISDIR));
  if (!S_ISREG(st.st_mode))
    return fail(CoreError::io_error({IoKind::InvalidInput, fmt::format("{} is not a regular file", path)}));
  // The status flags are the ones asked for (F_SETFL ignores the access mode and creation flags).
  if (::fcntl(r, F_SETFL, flags & ~O_NONBLOCK) < 0) return fail(last_error());
  return file;
}

Result<FdFile> FdFile::create_now(const std::string& path, unsigned mode) {
  int r;
  do
    r = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  while (r < 0 && errno == EINTR);
  if (r < 0) return fail(last_error());
  return FdFile(r);
}

Task<Result<FdFile>> FdFile::open(std::string path, int flags, unsigned mode) {
  auto opening = [&] { return open_now(path, flags, mode); };
  co_return co_await run_blocking(opening);
}

Result<OpenedRange> open_range_now(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  ZAV_TRY(FdFile file, FdFile::open_now(path, O_RDONLY));
  struct stat st {};
  if (::fstat(file.fd(), &st) < 0) return fail(last_error());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  const std::uint64_t left = offset < size ? size - offset : 0;
  return OpenedRange{std::move(file), offset, std::min(length, left)};
}

FdFile& FdFile::operator=(FdFile&& o) noexcept {
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    o.fd_ = -1;
  }
  return *this;
}

FdFile::~FdFile() {
  if (fd_ >= 0) ::close(fd_);
}

Task<Result<std::size_t>> FdFile::read(std::span<std::uint8_t> buf) {
  auto work = [&]() -> Result<std::size_t> {
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return fail(last_error());
    }
  };
  co_return co_await run_blocking(std::move(work));
}

Task<Result<std::size_t>> FdFile::write(std::span<const std::uint8_t> data) {
  auto work = [&]() -> Result<std::size_t> {
    for (;;) {
      ssize_t n = ::write(fd_, data.data(), data.size());
      if (n >= 0) return static_cast<std::size_t>(n);
      if (errno != EINTR) return fail(last_error());
    }
  };
  co_return co_await run_blocking(std::move(work));
}

Task<Status> FdFile::flush() {
  co_return Status{};
}

Task<Status> FdFile::seek(std::uint64_t offset) {
  auto work = [&]() -> Status {
    if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) return fail(last_error());
    return {};
  };
  co_return co_await run_blocking(std::move(work));
}

Task<Result<std::uint64_t>> FdFile::size() {
  auto work = [&]() -> Result<std::uint64_t> {
    struct stat st {};
    if (::fstat(fd_, &st) < 0) return fail(last_error());
    return static_cast<std::uint64_t>(st.st_size);
  };
  co_return co_await run_blocking(std::move(work));
}

Task<Status> FdFile::truncate(std::uint64_t length) {
  auto work = [&]() -> Status {
    int r;
    do
      r = ::ftruncate(fd_, static_cast<off_t>(length));
    while (r < 0 && errno == EINTR);
    if (r < 0) return fail(last_error());
    return {};
  };
  co_return co_await run_blocking(std::move(work));
}

Task<Status> FdFile::sync() {
  auto work = [&]() -> Status {
    if (::fsync(fd_) < 0) return fail(last_error());
    return {};
  };
  co_return co_await run_blocking(std::move(work));
}

Task<Status> FdFile::close() {
  int fd = fd_;
  fd_ = -1;
  if (fd < 0) co_return Status{};
  auto work = [fd]() -> Status {
    if (::close(fd) < 0 && errno != EINTR) return fail(last_error());
    return {};
  };
  co_return co_await run_blocking(std::move(work));
}

// The file an upload writes, opened on the blocking pool. Never through a link (one planted in a
// shared folder would redirect the write). A new file is made for this call alone and readable by
// its owner only until the caller gives it its mode; an existing one keeps its mode. At a positive
// offset only what really is there is continued: padding a short file with zeros would corrupt it.
Result<FdFile> open_upload_target_now(const std::string& path, std::uint64_t offset) {
  Result<FdFile> opened = fail(CoreError::from_errno(EEXIST));
  if (offset == 0) {
    FolderTurn turn(path);
    opened = FdFile::create_now(path, 0600);
  }
  const bool taken =
      !opened && opened.error().is(CoreError::Kind::Io) && opened.error().io.kind == IoKind::AlreadyExists;
  if (taken)
    opened = FdFile::open_now(path, offset == 0 ? O_WRONLY | O_TRUNC | O_NOFOLLOW : O_WRONLY | O_NOFOLLOW);
  if (!opened || offset == 0) return opened;
  struct stat st {};
  if (::fstat(opened->fd(), &st) < 0) return fail(CoreError::from_errno(errno));
  const auto have = static_cast<std::uint64_t>(st.st_size);
  if (have < offset)
    return fail(CoreError::invalid(
        fmt::format("cannot continue {} at byte {}: it holds only {} bytes", path, offset, have)));
  int r;
  do
    r = ::ftruncate(opened->fd(), static_cast<off_t>(offset));
  while (r < 0 && errno == EINTR);
  if (r < 0 || ::lseek(opened->fd(), static_cast<off_t>(offset), SEEK_SET) < 0)
    return fail(CoreError::from_errno(errno));
  return opened;
}

Status write_all_now(int fd, std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(CoreError::from_errno(errno));
    if (n == 0) return fail(CoreError::io_error({IoKind::WriteZero, "the disk took no bytes"}));
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

void give_mode_now(const FdFile& file, const std::string& path, mode_t mode) {
  if (::fchmod(file.fd(), mode) < 0)
    ZAV_LOG_WARN("zav_core::fs::local", "{} keeps the mode it was made with: {}", path,
                 CoreError::from_errno(errno).message());
}

// The last steps of an upload that went well, in the one pool task: the mode asked for, the flush
// (unless deferred), the close.
Status end_upload_now(FdFile& file, const std::string& path, bool sync, std::optional<mode_t> mode) {
  if (mode) give_mode_now(file, path, *mode);
  if (sync && ::fsync(file.fd()) < 0) return fail(CoreError::from_errno(errno));
  if (::close(file.release()) < 0 && errno != EINTR) return fail(CoreError::from_errno(errno));
  return {};
}

void flush_folder_now(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  (void)::fsync(dir);
  ::close(dir);
}

// rename(2) that refuses a taken target in one step (EEXIST). A file system without
// RENAME_NOREPLACE gets a second name made by link(2), which refuses a taken one as well, and the
// first removed; one without hard links either gets a look and then the rename.
int rename_refusing_now(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
  if (::link(from, to) == 0) {
    if (::unlink(from) < 0)
      ZAV_LOG_WARN("zav_core::fs::local", "{} stays beside {}: {}", from, to,
                   CoreError::from_errno(errno).message());
    return 0;
  }
  if (errno == EEXIST) return -1;
  struct stat st {};
  if (::lstat(to, &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from, to);
}

namespace {

struct Turn {
  std::mutex held;
  std::size_t users = 0;
};

// Folders with a task in or waiting for their turn; an entry goes with its last user. Nodes of an
// unordered_map stay where they are, so a turn's mutex outlives every rehash.
std::mutex turns_guard;
std::unordered_map<std::string, Turn> turns;

}  // namespace

FolderTurn::FolderTurn(std::string_view path) {
  const auto slash = path.rfind('/');
  folder_ = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
  {
    std::lock_guard lock(turns_guard);
    Turn& turn = turns[folder_];
    ++turn.users;
    held_ = &turn.held;
  }
  held_->lock();
}

FolderTurn::~FolderTurn() {
  held_->unlock();
  std::lock_guard lock(turns_guard);
  auto it = turns.find(folder_);
  if (--it->second.users == 0) turns.erase(it);
}

}  // namespace zav::local
