// Conflict policies: what the transfer step does when its destination already exists and is not
// a folder. The decision is a pure function of the policy and the two entries; "rename" also needs
// a free name next to the destination, found by asking the destination backend.
//
// Threads: pure functions, and one coroutine on the caller's task. Errors: stat failures pass
// through; 9999 taken candidates is CoreError::Path "could not find a free file name". Nothing is
// created or removed on the destination here.
#pragma once

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/fs/entry.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/transfer_job.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace zav {

inline constexpr std::string_view kSkipExists = "destination exists";
inline constexpr std::string_view kSkipUpToDate = "destination is up to date";
inline constexpr int kMaxRenameCandidates = 9999;

struct ConflictDecision {
  enum class Kind : std::uint8_t {
    Hold,     // "ask": the job waits for the user with `info`
    Replace,  // go on and replace the destination
    Skip,     // leave it; `reason` says why
    Rename,   // go on under a free name next to it
  };
  Kind kind = Kind::Replace;
  std::string reason;
  ConflictInfo info;
  bool operator==(const ConflictDecision&) const = default;
};

ConflictDecision decide_conflict(ConflictPolicy policy, const Entry& source, const Entry& dest);

// "overwrite_if_newer": replace unless both times are known, the source is not later and the
// sizes are equal.
bool source_is_newer_or_differs(const Entry& source, const Entry& dest);

// The n-th candidate for `name`: "report (1).pdf", "archive.tar (1).gz", ".bashrc (1)", "README (1)".
std::string rename_candidate(std::string_view name, int n);

// The first candidate path (n = 1 … 9999) next to `dest_path` that does not exist on `fs`.
Task<Result<std::string>> find_free_name(RemoteFs& fs, std::string dest_path);

}  // namespace zav
