// The one place a backend is chosen by protocol: a factory per protocol family, each taking the
// arguments the connector resolved and answering the connected backend or the backend's own error
// (passed on unchanged). A protocol whose factory is empty has no backend in this build: connecting
// to it fails with CoreError::Invalid naming the protocol, and no stand-in backend is made.
//
// The built-in list is `builtin_backend_factories` (backend_registry.cpp): one explicit line per
// backend, no registration by static initialisers. Everything a connection needs comes in its
// arguments (backends never read the store).
// Threads: the factories are called from any task, several at once.
#pragma once

#include <functional>
#include <memory>

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/fs/connect_args.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/store/profile.hpp"

namespace zav {

struct BackendFactories {
  BackendFactory<SftpConnectArgs> sftp;
  BackendFactory<FtpConnectArgs> ftp;        // "ftp", "ftps" and "ftps_implicit"
  BackendFactory<WebDavConnectArgs> webdav;  // "webdav" and "webdavs"
  // The S3 factory also checks the credentials with its signed request on the service root and
  // answers success only for a reply from 200 to 299 (a 403 is the refusal it says it is).
  BackendFactory<S3ConnectArgs> s3;
  // The device factory makes one "home" call and fails with its error.
  BackendFactory<DeviceConnectArgs> device;
};

// CoreError::Invalid "connecting to {protocol} sites is not available in this build".
CoreError backend_unavailable(Protocol protocol);

// The backends of this build.
BackendFactories builtin_backend_factories();

}  // namespace zav
