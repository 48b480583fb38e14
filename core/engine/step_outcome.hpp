// What a job's body (the transfer step for a file, the folder expansion for a folder) answers when
// it succeeds; a failure is a CoreError. The runner turns it into the job's final state (a staged
// file first into its placement's result).
#pragma once

#include "core/fs/remote_fs.hpp"
#include "core/store/transfer_job.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace zav {

// The data was moved (and verified when the job asks for it).
struct StepDone {
  bool operator==(const StepDone&) const = default;
};
// The conflict policy decided not to transfer: "destination exists", "destination is up to date".
struct StepSkipped {
  std::string reason;
  bool operator==(const StepSkipped&) const = default;
};
// A folder job queued `count` child jobs; `skipped` entries were left out (refused names, links and
// special files), so the job's result says so and not only the log.
struct StepExpanded {
  std::uint64_t count = 0;
  std::uint64_t skipped = 0;
  bool operator==(const StepExpanded&) const = default;
};
// The destination exists and the job's policy is "ask".
struct StepConflict {
  ConflictInfo info;
  bool operator==(const StepConflict&) const = default;
};

// The data is written (and verified) into `staged` on a backend with batched syncs, and still to
// be made durable and put in place as `target` (`RemoteFs::settle`): the runner does that, together
// with other jobs' files, once the job holds no slot. Never a final state by itself.
struct StepStaged {
  RemoteFsPtr fs;
  std::string staged;
  std::string target;
  bool operator==(const StepStaged&) const = default;
};

using StepOutcome = std::variant<StepDone, StepSkipped, StepExpanded, StepConflict, StepStaged>;

}  // namespace zav
