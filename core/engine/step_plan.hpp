// The transfer step's decisions as one pure function: from what is known of a job and its two sides
// before anything is looked at, which looks the step makes, how it stages, copies, checks and places
// the file. What the step learns on the way (a file to replace, the staged offset, what a backend's
// variant answers) is combined with the plan by the step's phases (transfer_step.cpp), as each field
// says. Pure; tested as one table of cases (tests/engine/step_plan_test.cpp).
#pragma once

#include <cstdint>

#include "core/fs/fs_features.hpp"
#include "core/store/transfer_job.hpp"

namespace zav {

struct StepFacts {
  Direction direction = Direction::Upload;
  // Nothing has happened to the job yet: no failed attempt, no bytes counted, no source recorded.
  bool untried = false;
  // Its folder job saw the destination's name free and nothing staged beside it.
  bool seen_free = false;
  bool verify = false;
  // A speed limit applies to one of the step's sides.
  bool limited = false;
  // The host puts staged files in place itself, in batches (StepStaged).
  bool host_settles = false;
  FsFeatures source;
  FsFeatures dest;
};

// Where the checked file goes.
enum class StepPlacement : std::uint8_t {
  Written,    // written under its final name already (whole-file uploads)
  WhereFree,  // renamed only where nothing is (a name seen free)
  Replacing,  // put in place over whatever is there
};

struct StepPlan {
  // A name seen free is trusted: the destination is not looked at, and the file goes there only
  // where nothing is (through the destination's refusing variant where plain renames replace).
  bool seen_free = false;
  bool refusing_rename = false;
  // ... and through its refusing upload where the upload writes the final name.
  bool refusing_upload = false;
  // A small source is read with its look (nothing to compare it with, nothing to resume).
  bool read_with_look = false;
  // Nothing staged can be this job's: no staged file is looked for, nor its size looked at after.
  bool fresh_staging = false;
  // The upload writes the final name (whole-file uploads): a replaced file is kept first.
  bool whole = false;
  // The upload leaves its flush to the host, unless the replaced file is kept first.
  bool defer_sync = false;
  // ... and a small new file is written by the host's settle itself.
  bool hold_writes = false;
  // A download's mode: given by the upload that ends it where it can, else a chmod after the check.
  bool set_mode = false;
  // What is left within one chunk is read whole and written in one go...
  bool short_copy = false;
  // ... which also puts a new file in place where it was staged from byte 0 and not left to the host.
  bool place_with_copy = false;
  // The staged size is looked at after the copy (else it is as long as written).
  bool look_at_staged_size = false;
  StepPlacement placement = StepPlacement::Replacing;
  bool operator==(const StepPlan&) const = default;
};

StepPlan plan_step(const StepFacts& facts);

}  // namespace zav
