/*
 * Works out the per-user data folder from the environment and makes it on demand. app_data_dir
 * picks a base, appends kAppIdentifier and hands the path to ensure_dir; app_log_dir builds on
 * that result, so asking for the logs also creates the data folder.
 */
#include "platform/app_dirs.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

namespace zav::platform {

namespace {

Result<std::filesystem::path> ensure_dir(std::filesystem::path p) {
  std::error_code ec;
  std::filesystem::create_directories(p, ec);
  if (ec) return fail(CoreError::from_error_code(ec));
  // An existing folder keeps its old mode through create_directories, so the mode is set on every
  // call.
  if (::chmod(p.c_str(), 0700) != 0) return fail(CoreError::from_errno(errno));
  return p;
}

}  // namespace

std::optional<std::filesystem::path> home_dir() {
  for (const char* name : {"HOME", "USERPROFILE"}) {
    const char* v = std::getenv(name);
    if (v && *v) return std::filesystem::path(v);
  }
  return std::nullopt;
}

Result<std::filesystem::path> app_data_dir() {
  std::filesystem::path base;
  // An empty or relative value is passed over in favour of the home folder.
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') {
    base = x;
  } else if (auto h = home_dir()) {
    base = *h / ".local" / "share";
  } else {
    return fail(CoreError::storage("cannot resolve the application data folder: HOME is not set"));
  }
  return ensure_dir(base / kAppIdentifier);
}

Result<std::filesystem::path> app_log_dir() {
  ZAV_TRY(auto dir, app_data_dir());
  return ensure_dir(dir / "logs");
}

}  // namespace zav::platform
