/*
 * Moves a kept copy out of the versions folder to the place its path and name record. The kept
 * path is checked first, then its position below the versions folder is mapped onto the base
 * folder, and missing folders are created. If the former name is taken, either the file there is
 * saved as a version or a free "(restored)" name is searched for. The rename comes last, so an
 * error in an earlier step leaves the kept copy where it was.
 */
#include "core/fs/restore.hpp"

#include "core/paths.hpp"

#include <fmt/format.h>

namespace zav {

namespace {

CoreError not_a_version() {
  return CoreError::path("not a saved version");
}

// Compares whole parts, split at both slash kinds: "a/../b" and "a\.." match, while "a..b" does
// not. The last part ends at the end of the path, and start then passes size, which ends the loop.
bool has_dot_dot_part(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// A name the restore may join to a folder: one entry, never a way up or sideways.
bool single_entry_name(std::string_view name) {
  // The explicit length 3 keeps the NUL in the searched set; a view built from the bare literal
  // would stop before it.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

// The number goes before the last extension: "a.tar.gz" becomes "a.tar (restored).gz" for n = 1
// and "a.tar (restored 2).gz" for n = 2. A leading dot starts no extension, so ".profile" becomes
// ".profile (restored)", and a folder "v1.2" keeps its dot in the stem.
std::string restored_name(std::string_view former, bool is_folder, int n) {
  std::string_view stem = former, ext;
  auto dot = former.rfind('.');
  if (!is_folder && dot != std::string_view::npos && dot > 0) {
    stem = former.substr(0, dot);
    ext = former.substr(dot);
  }
  std::string number = n == 1 ? std::string() : fmt::format(" {}", n);
  return fmt::format("{} (restored{}){}", stem, number, ext);
}

}  // namespace

Task<Result<std::string>> restore_version(RemoteFs& fs, const VersionsFolder& location,
                                          std::string kept_path) {
  if (!in_versions_folder(location, kept_path) || has_dot_dot_part(kept_path))
    co_return fail(not_a_version());
  auto parsed = parse_version_name(file_name_of(kept_path));
  if (!parsed || !single_entry_name(parsed->original)) co_return fail(not_a_version());

  std::string parent = fs.parent_path(kept_path);
  std::string_view relative;
  if (std::string_view(parent).starts_with(location.folder)) {
    // With base "/srv" and versions folder "/srv/old", a copy in "/srv/old/docs" gives "docs" and
    // so returns to "/srv/docs". Leading slashes are stripped so that the join adds just one.
    relative = std::string_view(parent).substr(location.folder.size());
    while (relative.starts_with('/'))
      relative.remove_prefix(1);
  }
  std::string base = location.base.empty() ? "/" : location.base;
  std::string target_folder = relative.empty() ? base : fs.join_path(base, relative);
  ZAV_CO_TRY_VOID(co_await fs.create_dir_all(target_folder));

  std::string target = fs.join_path(target_folder, parsed->original);
  ZAV_CO_TRY(auto existing, co_await fs.stat(target));
  if (existing) {
    ZAV_CO_TRY(auto kept, co_await fs.stat(kept_path));
    bool kept_is_folder = kept && kept->is_dir();
    if (!kept_is_folder && existing->kind == EntryKind::File) {
      // Saving must succeed before the rename below, which could otherwise replace the file's only
      // content.
      ZAV_CO_TRY_VOID(co_await save_version(fs, location, target, std::string(kReasonOverwritten)));
    } else {
      bool found = false;
      for (int n = 1; n <= kRestoreNameTries && !found; ++n) {
        std::string candidate =
            fs.join_path(target_folder, restored_name(parsed->original, kept_is_folder, n));
        ZAV_CO_TRY(auto taken, co_await fs.stat(candidate));
        if (!taken) {
          target = std::move(candidate);
          found = true;
        }
      }
      if (!found)
        co_return fail(CoreError::storage(
            fmt::format("no free name to restore {} into {}", parsed->original, target_folder)));
    }
  }
  ZAV_CO_TRY_VOID(co_await fs.rename(kept_path, target));
  co_return target;
}

}  // namespace zav
