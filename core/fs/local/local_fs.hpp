// LocalFs: this computer's disk behind the RemoteFs interface, with POSIX meaning: paths are passed
// to the OS unchanged; links are reported (lstat), never followed by stat or list; hidden means the
// name begins with "."; a file without owner write permission is read-only ("r--").
//
// State: none; any number of operations may run at once from any thread, and two uploads to one
// path are not coordinated. Every disk step runs on the blocking pool. Errors: every OS failure is
// CoreError::Io carrying the OS error; `stat` answers none for a missing path; `home` fails with
// CoreError::Path "cannot determine home directory" when neither HOME nor USERPROFILE is set.
// Cancellation: download/upload stop with CoreError::Cancelled; what was written stays (an upload
// then is not flushed to stable storage) and the file is closed. The file is opened only once the
// upload's first chunk is read, so an upload whose source fails or is cancelled before that leaves
// the file as it was.
// Durability: a finished upload is flushed before it answers, except through `with_deferred_sync`,
// whose uploads leave that to `settle` (a batch made durable at once, one folder flush each).
// Variants (`with_deferred_sync`, `with_refusing_rename`, `with_upload_mode`) are objects of their
// own that share the one reading of the process's umask, taken at the first upload that needs it
// (a program does not change its umask while it runs).
#pragma once

#include "core/fs/remote_fs.hpp"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zav {

class LocalFs final : public RemoteFs {
 public:
  // Whether a finished upload is flushed before it answers, or left for `settle`.
  enum class UploadSync : bool { Each, Deferred };

  static std::shared_ptr<LocalFs> make(UploadSync sync = UploadSync::Each) {
    return std::make_shared<LocalFs>(sync);
  }
  explicit LocalFs(UploadSync sync = UploadSync::Each);

  std::string label() const override { return "local"; }
  Task<Result<std::string>> home() override;
  Task<Result<std::vector<Entry>>> list(std::string path) override;
  Task<Result<std::optional<Entry>>> stat(std::string path) override;
  Task<Status> mkdir(std::string path) override;
  Task<Status> remove_file(std::string path) override;
  Task<Status> remove_dir(std::string path) override;
  // rename(2): replaces an existing file at the target; no copy, so another volume fails. The
  // folder that holds the target is then flushed, so the new name survives a crash. Through
  // `with_refusing_rename`: renameat2(2) with RENAME_NOREPLACE, or where the file system lacks it a
  // new link and the old one removed (a taken name fails either way with Io AlreadyExists).
  Task<Status> rename(std::string from, std::string to) override;
  // rename(2) whatever the variant.
  Task<Status> replace(std::string from, std::string to) override;
  Task<Result<std::uint64_t>> download(std::string path, std::uint64_t offset, ByteSink& sink,
                                       const CancellationToken& cancel) override;
  Task<Result<Bytes>> preview(std::string path, std::uint64_t offset, std::uint64_t length) override;
  // Offset 0 creates (mode 0600, for the caller to widen or `with_upload_mode`) or truncates (the mode
  // stays); never through a link at the path, which is refused. A positive offset needs an existing file at
  // least that long: it is cut to the offset and continued; a shorter file is refused with CoreError::Invalid
  // (final: no later attempt makes it longer).
  Task<Result<std::uint64_t>> upload(std::string path, std::uint64_t offset, ByteSource& source,
                                     const CancellationToken& cancel) override;
  // fchmodat(2) of the entry itself; a link is refused, never followed.
  Task<Status> chmod(std::string path, std::uint32_t mode) override;
  // Written in place and flushed to the disk (unless deferred); rename(2) replaces in one step; no chown.
  FsFeatures features() const override {
    return {.rename_replaces = !refusing_,
            .refusing_rename = true,
            .atomic_replace = true,
            .hard_links = true,
            .fsync = sync_ == UploadSync::Each,
            .batched_sync = true,
            .stat_reads_small_files = true,
            .permissions = true,
            .modification_times = true};
  }
  std::shared_ptr<RemoteFs> with_deferred_sync() override;
  std::shared_ptr<RemoteFs> with_refusing_rename() override;
  // fchmod(2) in the pool task that ends the upload: no call of its own.
  std::shared_ptr<RemoteFs> with_upload_mode(std::uint32_t mode) override;
  // lstat(2) and, for a small regular file, its bytes, in one pool task (never through a link).
  Task<Result<StatAndBytes>> stat_and_read(std::string path, std::uint64_t limit,
                                           const CancellationToken& cancel) override;
  // A small file's bytes wait for `settle`, which writes it in its batch's pool task: no pool task
  // of its own. Its variants share what it holds.
  std::shared_ptr<RemoteFs> with_held_writes() override;
  // Where free for a `with_refusing_rename` variant; the bytes held for `staged`, with their mode.
  Placement placement_of(std::string staged, std::string target) override;
  // One syncfs(2) of each file system that holds the files (ext4, XFS, Btrfs) while little else
  // waits to be written back, then each file checked for a write-back failure; otherwise, or when
  // that fails, fsync(2) of the files on a few pool tasks side by side. Then rename(2) of each, fsync(2) of
  // each folder once (a folder that refuses it, as some file systems do, does not undo the renames).
  Task<std::vector<Status>> settle(std::vector<Placement> batch) override;
  bool is_connected() const override { return true; }
  // An absolute name stands alone; else folder + "/" + name ("/" left out after a trailing "/" or an
  // empty folder). Bytes are kept as they are (no lossy conversion of a path used for I/O).
  std::string join_path(std::string_view folder, std::string_view name) const override;
  // Without the last component, trailing "/" ignored; "/a" → "/", "a" → ""; "/" and "" are their
  // own parents.
  std::string parent_path(std::string_view path) const override;

 private:
  struct Umask;
  struct Held;

  UploadSync sync_;
  bool refusing_ = false;
  std::optional<std::uint32_t> mode_;  // asked for by `with_upload_mode`, before the umask
  std::shared_ptr<Umask> umask_;
  std::shared_ptr<Held> held_;  // in a `with_held_writes` variant
};

// This process's file-creation mask (read from /proc, never changed).
std::uint32_t process_umask();

// The entry for `path` from its lstat metadata; no file-system call of its own.
Entry local_entry(std::string_view path, const struct stat& st);

}  // namespace zav
