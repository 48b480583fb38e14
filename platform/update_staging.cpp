/*
 * Holds a download in a nameless file while it is hashed. Creation prefers O_TMPFILE and falls
 * back to a named file that is unlinked at once. Each append feeds the head buffer, the hasher and
 * the file in turn, and the digest is taken once at the end.
 */
#include "platform/update_staging.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "platform/elf_check.hpp"

namespace zav::platform {

namespace {

// A named file made only when the folder's file system has no O_TMPFILE; it loses its name at once.
Result<UniqueFd> unnamed_fallback(const std::filesystem::path& folder) {
  std::random_device random;
  // Only a name collision is worth another random name; any other error ends the attempt at once.
  for (int tries = 0; tries < 16; ++tries) {
    const auto path = folder / fmt::format("update-{:08x}{:08x}.part", random(), random());
    UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
      if (errno == EEXIST) continue;
      return fail(CoreError::from_errno(errno));
    }
    ::unlink(path.c_str());
    return fd;
  }
  return fail(CoreError::from_errno(EEXIST));
}

}  // namespace

Result<StagedFile> StagedFile::create(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(CoreError::from_errno(errno));
  StagedFile staged;
  staged.fd_ = UniqueFd(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  if (!staged.fd_) {
    // These three codes can mean that the file system or kernel lacks O_TMPFILE. Others, such as a
    // full disk or missing permission, are returned.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return fail(CoreError::from_errno(errno));
    auto fd = unnamed_fallback(folder);
    if (!fd) return fail(fd.error());
    staged.fd_ = std::move(*fd);
  }
  staged.hasher_.emplace();
  return staged;
}

// The hash takes in the whole span before the write, so after a failed append digest and file may
// disagree and the object must be dropped.
Status StagedFile::append(std::span<const std::uint8_t> bytes) {
  if (head_.size() < kElfHeadBytes) {
    const std::size_t take = std::min(bytes.size(), kElfHeadBytes - head_.size());
    head_.insert(head_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
  }
  hasher_->update(bytes);
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd_.get(), bytes.data(), bytes.size(), static_cast<off_t>(size_));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(CoreError::from_errno(errno));
    }
    // size_ is also the next write offset, so a short write simply continues where it stopped.
    size_ += static_cast<std::uint64_t>(n);
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return {};
}

MinisignDigest StagedFile::finish() {
  return hasher_->finish();
}

}  // namespace zav::platform
