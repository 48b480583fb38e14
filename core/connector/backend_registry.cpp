// The backends of this build, one line each. A backend that lands adds its factory here.
#include <fmt/format.h>

#include "core/connector/backend_factories.hpp"
#include "core/fs/device/device_backend.hpp"
#include "core/fs/ftp/ftp_backend.hpp"
#include "core/fs/s3/s3_fs.hpp"
#include "core/fs/sftp/sftp_backend.hpp"
#include "core/fs/webdav/webdav_backend.hpp"

namespace zav {

CoreError backend_unavailable(Protocol protocol) {
  return CoreError::invalid(
      fmt::format("connecting to {} sites is not available in this build", to_text(protocol)));
}

namespace {

// A plain function, not a lambda coroutine: the body runs after the call returns.
Task<Result<RemoteFsPtr>> connect_s3(S3ConnectArgs args) {
  auto fs = co_await S3Fs::connect(std::move(args));
  if (!fs) co_return fail(fs.error());
  co_return RemoteFsPtr(std::move(*fs));
}

}  // namespace

BackendFactories builtin_backend_factories() {
  BackendFactories f;
  f.sftp = sftp::sftp_backend_factory();
  f.ftp = ftp::ftp_backend_factory();
  f.webdav = webdav::webdav_backend_factory();
  f.device = device::device_backend_factory();
  f.s3 = connect_s3;
  return f;
}

}  // namespace zav
