/*
 * Moves files to the desktop's trash through GIO and lists the places a file pane can start from.
 * Moving runs in two passes: paths are first resolved to a canonical folder plus the untouched
 * last name, then trashed one by one until the first failure. Listing reads the process's mount
 * table.
 */
#include "platform/trash.hpp"

#include <gio/gio.h>
#include <mntent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

namespace zav::platform {
namespace {

CoreError trash_error(std::string_view text) {
  return CoreError::storage(fmt::format("could not move to trash: {}", text));
}

// The folder made canonical, the last name kept as it is (a link is trashed, not what it names).
Result<std::string> resolve(const std::string& path) {
  std::error_code ec;
  std::filesystem::path p(path);
  // A trailing slash leaves an empty last name: "docs/" becomes "docs" here, so a link named that
  // way is still trashed itself. The root has no relative part, which ends the loop for "/".
  while (p.has_relative_path() && p.filename().empty())
    p = p.parent_path();
  auto folder = std::filesystem::canonical(p.parent_path(), ec);
  if (ec) return fail(trash_error(fmt::format("{}: {}", path, ec.message())));
  struct stat st {};
  std::string full = (folder / p.filename()).string();
  if (::lstat(full.c_str(), &st) != 0)
    return fail(trash_error(fmt::format("{}: {}", path, std::generic_category().message(errno))));
  return full;
}

}  // namespace

Status move_to_trash(std::span<const std::string> paths) {
  // Resolving everything first means a missing third path fails the call before the first one has
  // moved.
  std::vector<std::string> resolved;
  resolved.reserve(paths.size());
  for (const auto& p : paths) {
    ZAV_TRY(auto full, resolve(p));
    resolved.push_back(std::move(full));
  }
  for (const auto& full : resolved) {
    GFile* file = g_file_new_for_path(full.c_str());
    GError* error = nullptr;
    const bool ok = g_file_trash(file, nullptr, &error);
    g_object_unref(file);
    if (!ok) {
      CoreError e = trash_error(error ? error->message : "unknown error");
      if (error) g_error_free(error);
      return fail(std::move(e));
    }
  }
  return {};
}

std::vector<std::string> local_roots() {
  std::vector<std::string> roots{"/"};
  FILE* mounts = ::setmntent("/proc/self/mounts", "r");
  if (!mounts) return roots;
  while (struct mntent* m = ::getmntent(mounts)) {
    std::string_view dir = m->mnt_dir;
    // The trailing slashes matter: "/mnt/usb" is listed, a mount on "/mnt" itself is not.
    if (!dir.starts_with("/media/") && !dir.starts_with("/run/media/") && !dir.starts_with("/mnt/")) continue;
    struct stat st {};
    if (::stat(m->mnt_dir, &st) == 0) roots.emplace_back(dir);
  }
  ::endmntent(mounts);
  return roots;
}

}  // namespace zav::platform
