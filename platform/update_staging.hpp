// The staged update: the downloaded build in a file of the data folder that has no name (O_TMPFILE,
// else a 0600 file unlinked as soon as it is made), so no other process can swap it by name and a
// failed or interrupted download leaves nothing behind once its handle is closed. Bytes are hashed
// (BLAKE2b-512, the digest the signature signs) as they are written; the first bytes are kept for
// the ELF check. The install copies the bytes back out of the same handle and checks them against
// that digest, so what goes in place is exactly what was verified.
// Threads: one owner at a time; the calls block on the disk (blocking pool).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/unique_fd.hpp"
#include "platform/minisign.hpp"

namespace zav::platform {

class StagedFile {
 public:
  // Errors: the OS error of making the file in `folder` (made 0700 when missing).
  static Result<StagedFile> create(const std::filesystem::path& folder);

  Status append(std::span<const std::uint8_t> bytes);
  // The digest of everything appended; call once, at the end.
  MinisignDigest finish();

  std::uint64_t size() const { return size_; }
  const std::vector<std::uint8_t>& head() const { return head_; }
  int fd() const { return fd_.get(); }

 private:
  StagedFile() = default;
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> head_;
  std::optional<MinisignHasher> hasher_;
};

// A verified download waiting to be installed.
struct StagedUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::shared_ptr<StagedFile> file;
  MinisignDigest digest{};
};

}  // namespace zav::platform
