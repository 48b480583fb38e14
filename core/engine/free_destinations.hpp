// The child jobs whose destination name their folder job saw free: the walk made the folder, or
// listed it without that name and without its staged file. A first try of such a child looks
// neither at its destination nor for a staged file; it puts its file there only where nothing is,
// so a file made there since the listing is never replaced unasked (`places_only_where_free`).
// One object per engine, keyed by job id; a note is taken once, by the child's first run.
//
// Threads: every member may be called from any thread (one mutex, held for one set operation).
#pragma once

#include "core/error.hpp"
#include "core/fs/fs_features.hpp"

#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zav {

// Whether a destination backend can put a file in place only where nothing is: it stages uploads,
// and its `rename` refuses an existing target (or `with_refusing_rename` gives one that does); or it
// writes the final name and `with_refusing_upload` gives an upload that refuses a taken one.
inline bool places_only_where_free(const FsFeatures& f) {
  if (f.whole_file_uploads) return f.refusing_upload;
  return !f.rename_replaces || f.refusing_rename;
}

// Why a file was not put under a name seen free: someone made a file there since. Retryable: the
// next attempt looks at the destination and follows the job's policy.
CoreError appeared_meanwhile(std::string_view path);

// Whether the names a folder walk sees free spare its children a look: where the destination places
// only where nothing is (no look at all), or where its folders are key prefixes (a file's look
// alone, `stat_file`, without the one for a prefix).
inline bool free_names_help(const FsFeatures& f) {
  return places_only_where_free(f) || f.folders_are_prefixes;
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
