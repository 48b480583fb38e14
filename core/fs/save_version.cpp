// Keeping a file in the versions folder. The free kept name is chosen and taken (the rename) under
// one lock per backend and target folder, so two copies kept in the same second get t and t+1
// instead of one replacing the other.
#include "core/fs/versions.hpp"

#include "core/async/mutex.hpp"
#include "core/paths.hpp"

#include <boost/asio/as_tuple.hpp>

#include <map>
#include <mutex>

#include <fmt/format.h>

namespace zav {

namespace {

class FolderLocks {
 public:
  std::shared_ptr<AsyncMutex> get(const RemoteFs& fs, const std::string& folder) {
    std::string key = fmt::format("{}\n{}", static_cast<const void*>(&fs), folder);
    std::lock_guard lock(mu_);
    // Drop locks nobody holds any more, so the table stays small.
    std::erase_if(locks_, [](const auto& kv) { return kv.second.expired(); });
    auto& slot = locks_[key];
    auto m = slot.lock();
    if (!m) {
      m = std::make_shared<AsyncMutex>();
      slot = m;
    }
    return m;
  }

 private:
  std::mutex mu_;
  std::map<std::string, std::weak_ptr<AsyncMutex>> locks_;
};

FolderLocks& folder_locks() {
  static FolderLocks locks;
  return locks;
}

}  // namespace

Task<Result<std::string>> save_version(RemoteFs& fs, const VersionsFolder& location, std::string path,
                                       std::string reason) {
  auto relative = relative_to_base(location.base, path);
  if (!relative) co_return fail(CoreError::path(fmt::format("{} is outside the site's start folder", path)));
  if (in_versions_folder(location, path))
    co_return fail(CoreError::path("that is already in the versions folder"));

  std::string_view rel = *relative;
  std::string target_folder = location.folder;
  std::string_view name = rel;
  if (auto slash = rel.rfind('/'); slash != std::string_view::npos) {
    target_folder = fs.join_path(location.folder, rel.substr(0, slash));
    name = rel.substr(slash + 1);
  }
  ZAV_CO_TRY_VOID(co_await fs.create_dir_all(target_folder));

  auto mutex = folder_locks().get(fs, target_folder);
  auto locked = co_await mutex->lock(asio::as_tuple(asio::use_awaitable));
  if (std::get<0>(locked)) co_return fail(CoreError::cancelled());
  auto guard = std::move(std::get<1>(locked));
  std::int64_t t = unix_now();
  for (int tries = 0; tries < kVersionNameTries; ++tries, ++t) {
    std::string candidate = fs.join_path(target_folder, version_name(name, t, reason));
    ZAV_CO_TRY(auto taken, co_await fs.stat(candidate));
    if (taken) continue;
    ZAV_CO_TRY_VOID(co_await fs.rename(path, candidate));
    co_return candidate;
  }
  co_return fail(CoreError::storage(fmt::format("no free name in {} to keep {}", target_folder, path)));
}

}  // namespace zav
