/*
 * Carries out file commands on this machine's disk and reads nothing from the application state or
 * context. Commands that take paths first turn away any that are not absolute, then pass the work
 * to LocalFs, the platform layer or a lambda on the blocking pool. List commands check the whole
 * list before touching the first item, so one bad path stops the batch.
 */
#include "desktop/commands/local_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "core/async/blocking.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "platform/trash.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::commands";

Status check_all(const std::vector<std::string>& paths) {
  for (const auto& p : paths)
    ZAV_TRY_VOID(require_absolute_path(p));
  return {};
}

// The rename itself: the kernel refuses an existing target, so nothing is replaced even when the
// target appears between the check and the move.
Status rename_no_replace(const std::string& from, const std::string& to) {
  struct stat st {};
  // lstat does not follow links, so a dangling symlink at the target also counts as existing.
  if (::lstat(to.c_str(), &st) == 0) return fail(CoreError::invalid(fmt::format("{} already exists", to)));
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == EEXIST) return fail(CoreError::invalid(fmt::format("{} already exists", to)));
  return fail(CoreError::from_errno(errno));
}

// "/", a mount point (its device differs from its folder's) and the home folder are never removed
// for good: one mistaken click must not wipe a disk or a profile.
Status check_deletable(const std::string& path) {
  std::error_code ec;
  // Resolves links and ".." first, so a symlink to the home folder or a path that climbs up to "/"
  // is judged by where it really leads.
  auto full = std::filesystem::weakly_canonical(path, ec);
  if (ec) return {};  // nothing resolvable there: the delete itself reports it
  const char* home = std::getenv("HOME");
  bool is_home = false;
  if (home && *home) {
    auto home_full = std::filesystem::weakly_canonical(home, ec);
    is_home = !ec && home_full == full;
  }
  struct stat self {
  }, up{};
  // The root needs its own test: its parent path is itself, so the device comparison below could
  // never differ.
  bool is_mount = full == full.root_path();
  if (!is_mount && ::lstat(full.c_str(), &self) == 0 && S_ISDIR(self.st_mode) &&
      ::stat(full.parent_path().c_str(), &up) == 0)
    is_mount = self.st_dev != up.st_dev;
  if (is_home || is_mount)
    return fail(
        CoreError::invalid(fmt::format("{} is a drive, mount or home folder and cannot be deleted", path)));
  return {};
}

}  // namespace

Task<Status> local_mkdir(AppState& state, LocalPathArgs args) {
  (void)state;
  ZAV_CO_TRY_VOID(require_absolute_path(args.path));
  co_return co_await LocalFs::make()->mkdir(std::move(args.path));
}

Task<Status> local_rename(AppState& state, LocalRenameArgs args) {
  (void)state;
  ZAV_CO_TRY_VOID(require_absolute_path(args.from));
  ZAV_CO_TRY_VOID(require_absolute_path(args.to));
  // Capturing args by reference holds because the coroutine frame owns it and stays alive until
  // run_blocking is done.
  auto move = [&args] { return rename_no_replace(args.from, args.to); };
  co_return co_await run_blocking(move);
}

Task<Result<std::vector<Entry>>> local_stat(AppState& state, LocalStatArgs args) {
  (void)state;
  ZAV_CO_TRY_VOID(check_all(args.paths));
  auto local = LocalFs::make();
  std::vector<Entry> found;
  for (auto& p : args.paths) {
    ZAV_CO_TRY(auto entry, co_await local->stat(p));
    // A path without an entry is skipped, so the answer can be shorter than args.paths and must
    // not be matched to it by index.
    if (entry) found.push_back(std::move(*entry));
  }
  co_return found;
}

Task<Result<std::string>> local_home(AppState& state) {
  (void)state;
  co_return co_await LocalFs::make()->home();
}

Task<Status> local_delete(AppState& state, LocalDeleteArgs args) {
  (void)state;
  ZAV_CO_TRY_VOID(check_all(args.targets));
  if (!args.permanent) {
    auto trash = [&args] { return platform::move_to_trash(args.targets); };
    ZAV_CO_TRY_VOID(co_await run_blocking(trash));
    ZAV_LOG_INFO(kLogTarget, "local: moved {} item(s) to the trash", args.targets.size());
    co_return Status{};
  }
  // Covers every target before the removal loop starts: with a folder and then "/" in the list,
  // the folder survives too.
  auto check = [&args]() -> Status {
    for (const auto& t : args.targets)
      ZAV_TRY_VOID(check_deletable(t));
    return {};
  };
  ZAV_CO_TRY_VOID(co_await run_blocking(check));
  auto local = LocalFs::make();
  // Targets go one after another; a failure ends the loop, and those already removed stay removed.
  for (const auto& t : args.targets) {
    ZAV_CO_TRY_VOID(co_await local->remove_all(t));
    ZAV_LOG_INFO(kLogTarget, "local: permanently deleted {}", t);
  }
  co_return Status{};
}

Result<std::vector<std::string>> local_roots(CommandContext& ctx, NoArgs) {
  (void)ctx;
  return platform::local_roots();
}

Result<std::vector<std::string>> take_shared_files(CommandContext& ctx, NoArgs) {
  (void)ctx;
  return std::vector<std::string>{};
}

}  // namespace zav::desktop
