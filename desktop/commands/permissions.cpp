/*
 * Applies one set of mode, owner and group values to a list of targets, through a session's remote
 * file system or the local disk. Both commands turn their arguments into a single AttributeChange,
 * run apply_attributes on each target in turn and add up the counts. The remote one passes its
 * access check before the session is looked up.
 */
#include "desktop/commands/permissions.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/fs/local/local_fs.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "desktop/app_state.hpp"
#include "desktop/commands/sessions.hpp"
#include "desktop/org/site_access.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::commands";

template <class Args>
AttributeChange change_of(const Args& args) {
  // The values are positional, so their order must follow the members of AttributeChange.
  return AttributeChange{args.file_mode, args.dir_mode, args.uid, args.gid};
}

}  // namespace

std::string permission_text(std::uint32_t mode) {
  static constexpr char kLetters[] = "rwxrwxrwx";
  std::string text(9, '-');
  // The mask starts at 0400 and drops one bit per letter, to 0001 at i = 8. For 0640 it hits at i
  // = 0, 1 and 3, giving "rw-r-----".
  for (int i = 0; i < 9; ++i)
    if (mode & (0400u >> i)) text[i] = kLetters[i];
  return text;
}

std::string attribute_details(const AttributeChange& change) {
  std::vector<std::string> parts;
  // The octal number is the unmasked value, so 04755 gives "files rwxr-xr-x (4755)".
  if (change.fileMode)
    parts.push_back(fmt::format("files {} ({:o})", permission_text(*change.fileMode), *change.fileMode));
  if (change.dirMode)
    parts.push_back(fmt::format("folders {} ({:o})", permission_text(*change.dirMode), *change.dirMode));
  if (change.uid) parts.push_back(fmt::format("owner {}", *change.uid));
  if (change.gid) parts.push_back(fmt::format("group {}", *change.gid));
  return fmt::format("{}", fmt::join(parts, ", "));
}

Task<Result<std::uint64_t>> remote_set_attrs(AppState& state, RemoteSetAttrsArgs args) {
  ZAV_CO_TRY(auto site_id, co_await require_site_access(state, args.session_id, AccessLevel::Full));
  ZAV_CO_TRY(RemoteFsPtr fs, co_await lookup_session(state, args.session_id));
  const AttributeChange change = change_of(args);
  const std::string details = attribute_details(change);
  std::uint64_t count = 0;
  for (const std::string& target : args.targets) {
    // A failure returns here: this target gets no activity and the summary is not logged.
    ZAV_CO_TRY(std::uint64_t handled, co_await apply_attributes(*fs, target, args.apply, change));
    count += handled;
    report_site_activity(state.org.get(), site_id, "permissions", target, details);
  }
  ZAV_LOG_INFO(kLogTarget, "remote: changed attributes of {} item(s) on {}", count, fs->label());
  co_return count;
}

Task<Result<std::uint64_t>> local_set_attrs(AppState& state, LocalSetAttrsArgs args) {
  (void)state;
  auto local = LocalFs::make();
  const AttributeChange change = change_of(args);
  std::uint64_t count = 0;
  for (const std::string& target : args.targets) {
    // Checked as each target's turn comes, so earlier targets are already changed when a later
    // path is refused.
    ZAV_CO_TRY_VOID(require_absolute_path(target));
    ZAV_CO_TRY(std::uint64_t handled, co_await apply_attributes(*local, target, args.apply, change));
    count += handled;
  }
  co_return count;
}

}  // namespace zav::desktop
