/*
 * Turns a saved site's id into a connected backend and the place of its versions folder, and
 * builds the list, restore and purge of kept copies on that pair. open_safe_net_site is the shared
 * step and does not ask for access itself, so its callers here run check_site_access first. The
 * listing uses no index: original name, reason and time are read back from the name of each item
 * on the server.
 */
#include "desktop/commands/safe_net.hpp"

#include <algorithm>
#include <utility>

#include "core/fs/restore.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/sessions.hpp"
#include "desktop/commands/site_versions.hpp"
#include "desktop/org/site_access.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::safenet";
constexpr std::string_view kNotAKeptCopy = "not a kept copy";

// Where a new connection of the site starts: its start folder when one is set, else the server's.
Task<Result<std::string>> start_folder(RemoteFs& fs, const Profile& site) {
  // A start folder of blanks only counts as unset, so the server is asked for its home instead.
  if (site.remote_path && !text::is_blank(*site.remote_path))
    co_return normalize_remote_path(*site.remote_path);
  ZAV_CO_TRY(std::string home, co_await fs.home());
  co_return normalize_remote_path(home);
}

}  // namespace

Task<Result<SafeNetTarget>> open_safe_net_site(AppState& state, std::string site_id) {
  ZAV_CO_TRY(Profile site, state.store->get_profile(site_id));
  ZAV_CO_TRY(auto live, co_await live_site_session(state, site_id));
  RemoteFsPtr fs;
  std::string home;
  // A live backend is shared with the page's open session, so closing it after a command would cut
  // that session off.
  if (live) {
    fs = std::move(live->fs);
    home = std::move(live->home);
  } else {
    ZAV_CO_TRY(fs, co_await connect_site_noting(state, site));
    ZAV_CO_TRY(home, co_await start_folder(*fs, site));
  }
  // With this test here, list, restore and purge need none of their own: a site set to 0 days
  // never yields a target.
  if (site.keep_deleted_days == 0) co_return fail(CoreError::invalid("ZAV Safe Net is off for this site"));
  ZAV_CO_TRY(VersionsFolder location, site_versions_folder(*fs, site, home));
  co_return SafeNetTarget{std::move(fs), std::move(location)};
}

Task<Result<std::vector<SafeNetSite>>> safe_net_sites(AppState& state) {
  ZAV_CO_TRY(auto profiles, state.store->list_profiles());
  std::vector<SafeNetSite> out;
  for (Profile& p : profiles)
    if (p.keep_deleted_days != 0) out.push_back({std::move(p.id), std::move(p.name), p.keep_deleted_days});
  // Names are compared without regard to case; sites that tie keep the order the store gave them.
  std::ranges::stable_sort(
      out, [](const SafeNetSite& a, const SafeNetSite& b) { return text::lowercase_less(a.name, b.name); });
  co_return out;
}

Task<Result<std::vector<VersionEntry>>> safe_net_list(AppState& state, SafeNetSiteArgs args) {
  ZAV_CO_TRY_VOID(check_site_access(state.org.get(), args.profile_id, AccessLevel::Read));
  ZAV_CO_TRY(SafeNetTarget target, co_await open_safe_net_site(state, args.profile_id));
  RemoteFs& fs = *target.fs;
  // (folder inside the versions folder, the site folder it mirrors), depth first.
  std::vector<std::pair<std::string, std::string>> stack;
  // Both paths advance together: with base /www, a copy found under img in the versions folder
  // gets an original path below /www/img. An empty base stands for the root.
  stack.emplace_back(target.location.folder, target.location.base.empty() ? "/" : target.location.base);
  std::vector<VersionEntry> out;
  // Tested between folders only: with 4990 copies collected, a folder of 300 more is still taken
  // whole, and the walk ends at 5290.
  while (!stack.empty() && out.size() <= kSafeNetListSoftLimit) {
    auto [folder, mirrored] = std::move(stack.back());
    stack.pop_back();
    auto listed = co_await fs.list(folder);
    if (!listed) {
      // A missing folder holds no copies, so a site without a versions folder gives an empty list
      // and a subfolder removed during the walk is passed over. Any other error drops the whole
      // listing.
      if (is_not_found(listed.error())) continue;
      co_return fail(std::move(listed.error()));
    }
    for (Entry& e : *listed) {
      if (auto kept = parse_version_name(e.name)) {
        // A kept folder becomes one entry and is not entered. The braces evaluate left to right,
        // so join_path reads kept->original before the next element moves it away; keep that
        // order.
        out.push_back({std::move(e.path), fs.join_path(mirrored, kept->original), std::move(kept->original),
                       std::move(kept->reason), kept->time, e.kind == EntryKind::Dir, e.size});
      } else if (e.kind == EntryKind::Dir) {
        stack.emplace_back(std::move(e.path), fs.join_path(mirrored, e.name));
      }
    }
  }
  // Sorts what the walk collected, so a list cut short by the limit may lack newer copies from
  // folders not reached. Equal times fall back to the original path.
  std::ranges::stable_sort(out, [](const VersionEntry& a, const VersionEntry& b) {
    if (a.at != b.at) return a.at > b.at;
    return a.original < b.original;
  });
  co_return out;
}

Task<Result<std::string>> safe_net_restore(AppState& state, SafeNetPathArgs args) {
  ZAV_CO_TRY_VOID(check_site_access(state.org.get(), args.profile_id, AccessLevel::Upload));
  ZAV_CO_TRY(SafeNetTarget target, co_await open_safe_net_site(state, args.profile_id));
  ZAV_CO_TRY(std::string kept, kept_copy_path(args.path, "not a saved version"));
  // The path answered here, not the one asked for, goes to the log, the activity and the page.
  ZAV_CO_TRY(std::string restored, co_await restore_version(*target.fs, target.location, kept));
  ZAV_LOG_INFO(kLogTarget, "ZAV Safe Net: restored {}", restored);
  report_site_activity(state.org.get(), args.profile_id, "restore", restored,
                       std::string("from ZAV Safe Net"));
  co_return restored;
}

Task<Status> safe_net_purge(AppState& state, SafeNetPathArgs args) {
  ZAV_CO_TRY_VOID(check_site_access(state.org.get(), args.profile_id, AccessLevel::Full));
  ZAV_CO_TRY(SafeNetTarget target, co_await open_safe_net_site(state, args.profile_id));
  ZAV_CO_TRY(std::string kept, kept_copy_path(args.path, kNotAKeptCopy));
  // The versions folder itself is ruled out by name, since purging it would take all the site's
  // kept copies in one call.
  if (kept == target.location.folder || !in_versions_folder(target.location, kept))
    co_return fail(CoreError::path(std::string(kNotAKeptCopy)));
  ZAV_CO_TRY_VOID(co_await target.fs->remove_all(kept));
  ZAV_LOG_INFO(kLogTarget, "ZAV Safe Net: permanently deleted {}", kept);
  report_site_activity(state.org.get(), args.profile_id, "purge", kept, std::string("kept copy, for good"));
  co_return Status{};
}

}  // namespace zav::desktop
