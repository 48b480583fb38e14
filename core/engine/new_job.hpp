// One requested transfer as the page and other subsystems pass it to the engine, and the record a
// request becomes. new_job only builds the record: storing and announcing it are the caller's.
#pragma once

#include "core/store/settings.hpp"
#include "core/store/transfer_job.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace zav {

struct NewTransfer {
  Direction direction = Direction::Download;
  std::string profile_id;
  std::optional<std::string> dest_profile_id;  // only a site-to-site copy has one
  std::string remote_path;
  std::string local_path;  // for a copy: the path on the destination site
  bool is_dir = false;
  std::optional<std::uint64_t> size;  // becomes bytes_total
  std::optional<bool> verify;
  std::optional<ConflictPolicy> conflict_policy;
  std::optional<std::int64_t> priority;
  bool operator==(const NewTransfer&) const = default;
};

// A random version-4 UUID in its 36-character lower-case form.
std::string new_job_id();

// A fresh "queued" job for the request, created `now` (Unix seconds). With a parent (a folder job
// whose file this is) priority, verify and conflict policy default to the parent's, otherwise to 0
// and the settings' defaults; max_attempts always comes from the settings.
TransferJob new_job(const Settings& settings, const NewTransfer& request, const TransferJob* parent,
                    std::int64_t now);

}  // namespace zav
