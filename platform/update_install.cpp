/*
 * Swaps a staged update in for the program file using two renames in the program's own folder. The
 * staged bytes are copied to a new file and hashed again, the running program's file is renamed
 * aside, and the new file takes its name. Keeping the three paths in one folder lets plain renames
 * do the work, with no second copy. Until the first rename succeeds, the program's path is
 * untouched.
 */
#include "platform/update_install.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

namespace zav::platform {

namespace {

std::string os_text(int err) {
  return CoreError::from_errno(err).io.text;
}

bool is_access_error(int err) {
  return err == EACCES || err == EPERM || err == EROFS;
}

CoreError no_write_access(const std::filesystem::path& program) {
  return CoreError::storage(fmt::format("updates need write access to {}", program.parent_path().string()));
}

// The staged bytes into `out`, read through the staged handle and hashed on the way.
Status copy_checked(const StagedUpdate& update, int out) {
  std::vector<std::uint8_t> buffer(256 * 1024);
  MinisignHasher hasher;
  std::uint64_t offset = 0;
  for (;;) {
    // Reading by explicit offset ignores the handle's file position, so the copy starts at byte 0
    // whatever was done with the handle before. EINTR repeats the same read.
    const ssize_t n = ::pread(update.file->fd(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::storage("could not save the update next to the app: " + os_text(errno)));
    }
    if (n == 0) break;
    hasher.update({buffer.data(), static_cast<std::size_t>(n)});
    for (ssize_t done = 0; done < n;) {
      // A write may take only part of the buffer. With n = 1000 and 600 bytes written, the next
      // round writes the remaining 400 at offset + 600.
      const ssize_t w = ::pwrite(out, buffer.data() + done, static_cast<std::size_t>(n - done),
                                 static_cast<off_t>(offset) + done);
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(CoreError::storage("could not save the update next to the app: " + os_text(errno)));
      }
      done += w;
    }
    offset += static_cast<std::uint64_t>(n);
  }
  // Both the length and the digest must match what was verified at download; on a mismatch the
  // caller deletes the copy before any rename.
  if (offset != update.file->size() || hasher.finish() != update.digest)
    return fail(CoreError::storage("the staged update changed after it was checked"));
  return {};
}

// The new file, complete, with the program's mode, on disk.
Status write_new_file(const StagedUpdate& update, const UpdateSwapPaths& paths, mode_t mode) {
  ::unlink(paths.new_file.c_str());
  // O_EXCL makes the open fail if the name exists again after the unlink, and mode 0600 keeps the
  // half-written file private and not executable until the copy has passed its check.
  UniqueFd out(::open(paths.new_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) {
    if (is_access_error(errno)) return fail(no_write_access(paths.program));
    return fail(CoreError::storage("could not save the update next to the app: " + os_text(errno)));
  }
  Status written = copy_checked(update, out.get());
  if (written && ::fchmod(out.get(), mode) != 0)
    written = fail(CoreError::storage("could not save the update next to the app: " + os_text(errno)));
  // The content has to reach the disk before the renames, or a crash could leave the program's
  // name on an incomplete file.
  if (written && ::fsync(out.get()) != 0)
    written = fail(CoreError::storage("could not save the update next to the app: " + os_text(errno)));
  if (!written) ::unlink(paths.new_file.c_str());
  return written;
}

}  // namespace

UpdateSwapPaths update_swap_paths(const std::filesystem::path& program) {
  UpdateSwapPaths paths{program, program, program};
  // Only the last extension is replaced: "zav" gives "zav.exe.new", and "zav.bin" gives the same
  // name.
  paths.new_file.replace_extension("exe.new");
  paths.old_file.replace_extension("exe.old");
  return paths;
}

Status check_update_folder(const std::filesystem::path& program) {
  const auto folder = program.parent_path();
  // Creating and renaming entries needs write and search permission on the folder, not on the
  // program file. AT_EACCESS tests the effective user, the one the later calls run as.
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
    return fail(no_write_access(program));
  return {};
}

Status install_update_file(const StagedUpdate& update, const UpdateSwapPaths& paths) {
  if (!update.file)
    return fail(CoreError::storage("could not save the update next to the app: nothing staged"));
  struct stat program {};
  if (::stat(paths.program.c_str(), &program) != 0)
    return fail(CoreError::storage("could not save the update next to the app: " + os_text(errno)));
  ::unlink(paths.old_file.c_str());
  // The mask drops the file type and keeps the permission and set-id bits: 0100755 becomes 0755.
  if (Status written = write_new_file(update, paths, program.st_mode & 07777); !written) return written;
  if (::rename(paths.program.c_str(), paths.old_file.c_str()) != 0) {
    // Saved at once, because the unlink below may overwrite errno.
    const int err = errno;
    ::unlink(paths.new_file.c_str());
    if (is_access_error(err)) return fail(no_write_access(paths.program));
    return fail(CoreError::storage("could not move the old version aside: " + os_text(err)));
  }
  if (::rename(paths.new_file.c_str(), paths.program.c_str()) != 0) {
    // The old program gets its name back first, then the new file is dropped. The message reports
    // the rename that failed, not the outcome of this undo.
    const int err = errno;
    ::rename(paths.old_file.c_str(), paths.program.c_str());
    ::unlink(paths.new_file.c_str());
    return fail(CoreError::storage("could not put the new version in place: " + os_text(err)));
  }
  // The renames themselves on disk.
  UniqueFd folder(::open(paths.program.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The result is not checked: both renames have taken effect by now, so the install counts as
  // done.
  if (folder) ::fsync(folder.get());
  return {};
}

}  // namespace zav::platform
