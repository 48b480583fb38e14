/*
 * Chooses what to do about an existing destination and, for a rename, looks for an unused name.
 * The choice itself touches no file system; only the search asks the backend, one candidate at a
 * time.
 */
#include "core/engine/conflict.hpp"

#include "core/paths.hpp"

#include <fmt/format.h>

namespace zav {

bool source_is_newer_or_differs(const Entry& source, const Entry& dest) {
  if (!source.modified || !dest.modified) return true;
  if (*source.modified > *dest.modified) return true;
  // A source dated 100 with 10 bytes still replaces a destination dated 200 with 12.
  return source.size != dest.size;
}

ConflictDecision decide_conflict(ConflictPolicy policy, const Entry& source, const Entry& dest) {
  using Kind = ConflictDecision::Kind;
  switch (policy) {
    case ConflictPolicy::Ask:
      return {Kind::Hold, {}, ConflictInfo{source.size, source.modified, dest.size, dest.modified}};
    case ConflictPolicy::Overwrite:
      return {Kind::Replace, {}, {}};
    case ConflictPolicy::Skip:
      return {Kind::Skip, std::string(kSkipExists), {}};
    case ConflictPolicy::Rename:
      return {Kind::Rename, {}, {}};
    case ConflictPolicy::OverwriteIfNewer:
      if (source_is_newer_or_differs(source, dest)) return {Kind::Replace, {}, {}};
      return {Kind::Skip, std::string(kSkipUpToDate), {}};
  }
  // Reached only by a value outside the listed policies; holding leaves the choice to the user.
  return {Kind::Hold, {}, ConflictInfo{source.size, source.modified, dest.size, dest.modified}};
}

std::string rename_candidate(std::string_view name, int n) {
  const std::size_t dot = name.rfind('.');
  // A leading dot starts no extension: splitting there would turn ".bashrc" into " (1).bashrc".
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{} ({})", name, n);
  return fmt::format("{} ({}){}", name.substr(0, dot), n, name.substr(dot));
}

Task<Result<std::string>> find_free_name(RemoteFs& fs, std::string dest_path) {
  const std::string folder = fs.parent_path(dest_path);
  const std::string name = file_name_of(dest_path);
  for (int n = 1; n <= kMaxRenameCandidates; ++n) {
    std::string candidate = fs.join_path(folder, rename_candidate(name, n));
    // A failed stat ends the search, since only a successful answer without an entry shows that
    // the name is free.
    ZAV_CO_TRY(auto entry, co_await fs.stat(candidate));
    if (!entry) co_return candidate;
  }
  co_return fail(CoreError::path("could not find a free file name"));
}

}  // namespace zav
