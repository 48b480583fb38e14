// The backends of this build, one line each. A backend that lands adds its factory here.
#include <fmt/format.h>

#include "core/connector/backend_factories.hpp"
#include "core/fs/device/device_backend.hpp"
#include "core/fs/ftp/ftp_backend.hpp"
#include "core/fs/s3/s3_backend.hpp"
#include "core/fs/sftp/sftp_backend.hpp"
#include "core/fs/webdav/webdav_backend.hpp"

namespace zav {

CoreError backend_unavailable(Protocol protocol) {
  return CoreError::invalid(
      fmt::format("connecting to {} sites is not available in this build", to_text(protocol)));
}

BackendFactories builtin_backend_factories() {
  BackendFactories f;
  f.sftp = sftp::sftp_backend_factory();
  f.ftp = ftp::ftp_backend_factory();
  f.webdav = webdav::webdav_backend_factory();
  f.device = device::device_backend_factory();
  f.s3 = s3::s3_backend_factory();
  return f;
}

}  // namespace zav
