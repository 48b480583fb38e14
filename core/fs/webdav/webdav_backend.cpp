/*
 * Hands out a coroutine that moves its arguments into a shared WebDavFs and finishes without
 * awaiting anything.
 */
#include "core/fs/webdav/webdav_backend.hpp"

#include "core/fs/webdav/webdav_fs.hpp"

namespace zav::webdav {
namespace {

Task<Result<RemoteFsPtr>> connect_webdav(WebDavConnectArgs args) {
  co_return std::make_shared<WebDavFs>(std::move(args));
}

}  // namespace

BackendFactory<WebDavConnectArgs> webdav_backend_factory() {
  return &connect_webdav;
}

}  // namespace zav::webdav
