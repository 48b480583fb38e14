#include "core/fs/local/fd_stream.hpp"

#include "core/async/blocking.hpp"
#include "core/log/logger.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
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
