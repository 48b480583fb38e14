// The child jobs whose destination name their folder job saw free: the walk made the folder, or
// listed it without that name. A first try of such a child does not look at its destination
// again; it puts its file there only where nothing is, so a file made there since the listing is
// never replaced unasked (`places_only_where_free`). One object per engine, keyed by job id; a
// note is taken once, by the child's first run.
//
// Threads: every member may be called from any thread (one mutex, held for one set operation).
#pragma once

#include "core/fs/fs_features.hpp"

#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace zav {

// Whether a destination backend can put a staged file in place only where nothing is: it stages
// uploads, and its `rename` refuses an existing target.
inline bool places_only_where_free(const FsFeatures& f) {
  return !f.whole_file_uploads && !f.rename_replaces;
}

class FreeDestinations {
 public:
  void note(const std::vector<std::string>& job_ids);
  // Whether the job was noted; the note goes.
  bool take(const std::string& job_id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_set<std::string> ids_;
};

}  // namespace zav
