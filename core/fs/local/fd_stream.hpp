// A file descriptor of this computer's disk as a byte source or sink: every open, read, write,
// seek, length change, flush to disk and close runs as one task on the blocking pool.
// One user at a time. Errors: CoreError::Io with the OS error (EINTR is retried inside).
// Cancellation: a pending read or write finishes its one system call before it can be abandoned.
#pragma once

#include "core/io/byte_stream.hpp"

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zav::local {

class FdFile final : public ByteSource, public ByteSink {
 public:
  // open(2) on the blocking pool with O_CLOEXEC added; only a regular file is accepted (a folder
  // fails with IsADirectory, a pipe or device with InvalidInput), and a pipe never blocks the open.
  static Task<Result<FdFile>> open(std::string path, int flags, unsigned mode = 0666);
  // The same open for a caller already on the blocking pool (several steps in one pool task).
  static Result<FdFile> open_now(const std::string& path, int flags, unsigned mode = 0666);
  // A new file made by this call for writing (O_EXCL, never through a link), for a caller on the
  // blocking pool: nothing was there, so it is a regular file and needs no look (Io AlreadyExists
  // when the name is taken).
  static Result<FdFile> create_now(const std::string& path, unsigned mode);
  FdFile() = default;
  FdFile(FdFile&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  FdFile& operator=(FdFile&& o) noexcept;
  ~FdFile() override;

  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override;
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override;
  Task<Status> flush() override;  // nothing is buffered here
  Task<Status> seek(std::uint64_t offset);
  Task<Result<std::uint64_t>> size();
  Task<Status> truncate(std::uint64_t length);
  Task<Status> sync();  // contents to stable storage
  Task<Status> close();
  int fd() const { return fd_; }  // -1 once closed
  // Gives up the descriptor to the caller, who closes it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  explicit FdFile(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// The file an upload writes from `offset`, for a caller on the blocking pool: at 0 a new file (mode
// 0600) or the one there cut to nothing (its mode kept), never through a link; at a positive offset
// a file at least that long, cut there (a shorter one is refused with CoreError::Invalid).
Result<FdFile> open_upload_target_now(const std::string& path, std::uint64_t offset);
// A regular file opened for reading a range of it, for a caller on the blocking pool: `length` is
// cut to what the file holds past `offset` now.
struct OpenedRange {
  FdFile file;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};
Result<OpenedRange> open_range_now(const std::string& path, std::uint64_t offset, std::uint64_t length);

// write(2) until every byte is in the file (EINTR retried; a write of nothing fails as WriteZero).
Status write_all_now(int fd, std::span<const std::uint8_t> data);

// fchmod(2) for a caller on the blocking pool; a mode that cannot be set leaves the file as it was
// made (logged).
void give_mode_now(const FdFile& file, const std::string& path, mode_t mode);
// The end of an upload that went well, for a caller on the blocking pool: the mode (a mode that
// cannot be set leaves the file as it was made, logged), the flush when `sync`, the close.
Status end_upload_now(FdFile& file, const std::string& path, bool sync, std::optional<mode_t> mode);

// Flushes a folder's names to the disk, for a caller already on the blocking pool ("" is the
// current folder). A folder that cannot be flushed (some file systems refuse) is left as it is:
// the change it holds is made either way.
void flush_folder_now(const std::string& folder);

// rename(2) for a caller already on the blocking pool, refusing a taken target in one step: -1 with
// errno EEXIST then (any other failure: its own errno).
int rename_refusing_now(const char* from, const char* to);

// The turn of the pool tasks that make or move names in the folder holding `path`, held while the
// object lives (one system call). Each such change holds the kernel's lock of the folder, and the
// other threads waiting for it meanwhile spin on the CPU as long as its holder runs (on ext4 a new
// file's whole search of the inode bitmap); waiting here they sleep. One turn per folder, so a
// folder on a mount that hangs never holds up another.
class FolderTurn {
 public:
  explicit FolderTurn(std::string_view path);
  ~FolderTurn();
  FolderTurn(const FolderTurn&) = delete;
  FolderTurn& operator=(const FolderTurn&) = delete;

 private:
  std::string folder_;
  std::mutex* held_;
};

}  // namespace zav::local
