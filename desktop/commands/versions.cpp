/*
 * Serves the kept copies of an open session's site. Every command starts from the session's
 * versions folder: the two queries treat a site without one as having nothing kept, while restore
 * and purge fail. A listing maps the site folder to its mirror inside the versions folder and
 * turns each parsable name back into the path where the item stood. Restore and purge check access
 * first, vet the path the page sent, act, and then write the log line and the activity record.
 */
#include "desktop/commands/versions.hpp"

#include <algorithm>
#include <ctime>

#include <fmt/chrono.h>
#include <fmt/format.h>

#include "core/fs/restore.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/site_versions.hpp"
#include "desktop/org/site_access.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::commands";
constexpr std::string_view kNotAVersion = "not a saved version";

// Compares whole parts, so "a/../b" and "a/.." are caught while "a..b" passes. The last part ends
// at path.size(), which moves start past the end and stops the loop.
bool has_dot_dot_part(std::string_view path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (path.substr(start, end - start) == "..") return true;
    start = end + 1;
  }
  return false;
}

// The session's versions folder, or "this site does not keep versions".
Task<Result<VersionsFolder>> required_versions_folder(AppState& state, const std::string& session_id) {
  ZAV_CO_TRY(auto location, co_await session_versions_folder(state, session_id));
  if (!location) co_return fail(CoreError::invalid("this site does not keep versions"));
  co_return std::move(*location);
}

// Which folder of the versions folder mirrors the site folder `dir` ("" for the root); none
// when `dir` lies outside the base.
std::optional<std::string> mirrored_folder(const RemoteFs& fs, const VersionsFolder& location,
                                           const std::string& dir) {
  // With base "/www" and dir "/www/docs", the relative part "docs" is joined to the versions
  // folder. An empty relative part is not joined; the base itself is matched by the comparison
  // below and maps to the versions folder.
  auto relative = relative_to_base(location.base, dir.empty() ? "/" : dir);
  if (relative && !relative->empty()) return fs.join_path(location.folder, *relative);
  if (dir == location.base) return location.folder;
  return std::nullopt;
}

}  // namespace

Result<std::string> kept_copy_path(std::string_view path, std::string_view refusal) {
  // The raw text is tested before normalising, so a ".." part is refused whatever normalising
  // would make of it.
  if (has_dot_dot_part(path)) return fail(CoreError::path(std::string(refusal)));
  return normalize_remote_path(path);
}

std::string restore_details(std::string_view kept_path) {
  // Only a copy whose name parses is ever restored, so the time is that of its kept name.
  auto parsed = parse_version_name(file_name_of(kept_path));
  if (!parsed) return "from the safety net";
  std::tm tm{};
  const auto t = static_cast<std::time_t>(parsed->time);
  std::string when;
  // tm_year counts from 1900, so these bounds admit the years 0 to 9999. The time is shown in UTC:
  // 1700000000 becomes "2023-11-14 22:13".
  if (gmtime_r(&t, &tm) != nullptr && tm.tm_year >= -1900 && tm.tm_year <= 9999 - 1900)
    when = fmt::format("{:%Y-%m-%d %H:%M}", tm);
  return fmt::format("from the safety net (kept {})", when);
}

Task<Result<bool>> remote_has_versions(AppState& state, SessionIdArgs args) {
  auto location = co_await session_versions_folder(state, args.session_id);
  // A failed lookup is answered as false, not passed on as an error.
  co_return location && location->has_value();
}

Task<Result<std::vector<VersionEntry>>> remote_versions(AppState& state, RemoteVersionsArgs args) {
  ZAV_CO_TRY(auto location, co_await session_versions_folder(state, args.session_id));
  if (!location) co_return std::vector<VersionEntry>{};
  ZAV_CO_TRY(RemoteFsPtr fs, co_await lookup_session(state, args.session_id));
  ZAV_CO_TRY(std::string dir, normalize_remote_path(args.dir));
  // mirrored_folder takes the root as "", whereas the original paths built below need "/" again.
  if (dir == "/") dir.clear();
  auto folder = mirrored_folder(*fs, *location, dir);
  if (!folder) co_return std::vector<VersionEntry>{};
  auto listed = co_await fs->list(*folder);
  if (!listed) {
    // The mirror folder may not exist, which just means that nothing from this folder was kept;
    // other listing errors are reported.
    if (is_not_found(listed.error())) co_return std::vector<VersionEntry>{};
    co_return fail(std::move(listed.error()));
  }
  std::vector<VersionEntry> out;
  const std::string original_folder = dir.empty() ? "/" : dir;
  for (Entry& e : *listed) {
    auto kept = parse_version_name(e.name);
    // Names that do not parse as versions are left out of the answer.
    if (!kept) continue;
    // Braced initialisers run from left to right, so join_path reads kept->original before the
    // next member moves it out.
    out.push_back({std::move(e.path), fs->join_path(original_folder, kept->original),
                   std::move(kept->original), std::move(kept->reason), kept->time, e.kind == EntryKind::Dir,
                   e.size});
  }
  std::ranges::stable_sort(out, [](const VersionEntry& a, const VersionEntry& b) {
    // Newest first; copies kept in the same second are ordered by former name, and the stable sort
    // leaves full ties in listing order.
    if (a.at != b.at) return a.at > b.at;
    return a.name < b.name;
  });
  co_return out;
}

Task<Result<std::string>> remote_restore(AppState& state, RemotePathArgs args) {
  ZAV_CO_TRY(auto site_id, co_await require_site_access(state, args.session_id, AccessLevel::Upload));
  ZAV_CO_TRY(VersionsFolder location, co_await required_versions_folder(state, args.session_id));
  ZAV_CO_TRY(RemoteFsPtr fs, co_await lookup_session(state, args.session_id));
  ZAV_CO_TRY(std::string kept, kept_copy_path(args.path, kNotAVersion));
  ZAV_CO_TRY(std::string restored, co_await restore_version(*fs, location, kept));
  ZAV_LOG_INFO(kLogTarget, "safety net: restored {}", restored);
  report_site_activity(state.org.get(), site_id, "restore", restored, restore_details(kept));
  co_return restored;
}

Task<Status> remote_purge_version(AppState& state, RemotePathArgs args) {
  ZAV_CO_TRY(auto site_id, co_await require_site_access(state, args.session_id, AccessLevel::Full));
  ZAV_CO_TRY(VersionsFolder location, co_await required_versions_folder(state, args.session_id));
  ZAV_CO_TRY(std::string kept, kept_copy_path(args.path, kNotAVersion));
  // remove_all is recursive, so this test must stand before it: the versions folder itself and
  // paths outside it are refused.
  if (kept == location.folder || !in_versions_folder(location, kept))
    co_return fail(CoreError::path(std::string(kNotAVersion)));
  ZAV_CO_TRY(RemoteFsPtr fs, co_await lookup_session(state, args.session_id));
  ZAV_CO_TRY_VOID(co_await fs->remove_all(kept));
  ZAV_LOG_INFO(kLogTarget, "safety net: permanently deleted {}", kept);
  report_site_activity(state.org.get(), site_id, "purge", kept, std::string("kept copy, for good"));
  co_return Status{};
}

}  // namespace zav::desktop
