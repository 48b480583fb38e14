// The WebDAV entry of the connector's backend list: builds WebDavFs from the resolved arguments
// (base URL, login, the connection's client) without sending anything.
#pragma once

#include "core/connector/backend_factories.hpp"

namespace zav::webdav {

BackendFactory<WebDavConnectArgs> webdav_backend_factory();

}  // namespace zav::webdav
