#include "core/fs/device/device_backend.hpp"

#include "core/fs/device/device_fs.hpp"
#include "core/net/loopback.hpp"

namespace zav::device {
namespace {

Task<Result<RemoteFsPtr>> connect_device(DeviceConnectArgs args) {
  // The calls carry the session's token: never in the clear beyond this machine.
  ZAV_CO_TRY_VOID(require_https_unless_loopback(args.endpoint, "the device address must use https://"));
  auto fs = std::make_shared<DeviceFs>(std::move(args));
  // The reply's body is not read: the probe only proves the endpoint and the token.
  ZAV_CO_TRY(HttpResponse reply, co_await fs->request(DeviceRequest::home()));
  co_return RemoteFsPtr(std::move(fs));
}

}  // namespace

BackendFactory<DeviceConnectArgs> device_backend_factory() {
  return &connect_device;
}

}  // namespace zav::device
