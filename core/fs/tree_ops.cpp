// The recursive defaults of `RemoteFs`, built only on the backend's own single-step operations.
// One backend call at a time, each awaited before the next; no lock, no state beyond the call.
#include "core/fs/remote_fs.hpp"
#include "core/fs/tree_limits.hpp"

#include <fmt/format.h>

namespace zav {

Task<Status> RemoteFs::create_dir_all(std::string path) {
  if (path.empty() || path == "/") co_return Status{};
  ZAV_CO_TRY(auto found, co_await stat(path));
  if (found) {
    if (found->is_dir()) co_return Status{};
    co_return fail(CoreError::path(fmt::format("{} exists and is not a directory", path)));
  }
  std::string parent = parent_path(path);
  if (parent != path) ZAV_CO_TRY_VOID(co_await create_dir_all(parent));
  Status made = co_await mkdir(path);
  if (made) co_return made;
  // Someone else may have made it between our stat and mkdir: that is success.
  ZAV_CO_TRY(auto again, co_await stat(path));
  if (again && again->is_dir()) co_return Status{};
  co_return made;
}

namespace {

Task<Status> remove_tree(RemoteFs& fs, std::string path, std::size_t depth) {
  ZAV_CO_TRY(auto found, co_await fs.stat(path));
  if (!found) co_return Status{};
  if (!found->is_dir()) co_return co_await fs.remove_file(path);
  if (depth >= kTreeDepthLimit)
    co_return fail(CoreError::path(fmt::format("{} is nested too deeply to remove", path)));
  ZAV_CO_TRY(auto children, co_await fs.list(path));
  // All checked before anything goes: a listing naming something outside the folder (a hostile
  // server, a name holding "/") or a name that is not its own must never send the walk elsewhere.
  for (const Entry& child : children)
    ZAV_CO_TRY_VOID(check_walk_child(path, child));
  for (const Entry& child : children)
    ZAV_CO_TRY_VOID(co_await remove_tree(fs, child.path, depth + 1));
  co_return co_await fs.remove_dir(path);
}

}  // namespace

Task<Status> RemoteFs::remove_all(std::string path) {
  co_return co_await remove_tree(*this, std::move(path), 0);
}

Status check_walk_child(std::string_view folder, const Entry& child) {
  if (!is_direct_child(folder, child.path))
    return fail(CoreError::path(fmt::format("{} is not inside {}", child.path, folder)));
  if (child.lossy)
    return fail(CoreError::path(
        fmt::format("{} has a name that is not valid UTF-8 text and can't be reached", child.path)));
  return {};
}

bool is_direct_child(std::string_view folder, std::string_view child) {
  while (folder.size() > 1 && folder.back() == '/')
    folder.remove_suffix(1);
  if (folder == "/") folder = {};
  if (child.size() <= folder.size() + 1 || !child.starts_with(folder) || child[folder.size()] != '/')
    return false;
  std::string_view rest = child.substr(folder.size() + 1);
  if (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);  // object stores list "dir/"
  return !rest.empty() && rest != "." && rest != ".." && rest.find('/') == std::string_view::npos &&
         rest.find('\0') == std::string_view::npos;
}

}  // namespace zav
