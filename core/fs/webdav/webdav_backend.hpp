// The WebDAV entry of the connector's backend list: builds WebDavFs from the resolved arguments
// (base URL, login, the connection's client) without sending anything.
#pragma once

#include "core/fs/connect_args.hpp"

namespace zav::webdav {

BackendFactory<WebDavConnectArgs> webdav_backend_factory();

}  // namespace zav::webdav
