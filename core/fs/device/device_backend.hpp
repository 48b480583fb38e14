// The device entry of the connector's backend list: builds DeviceFs from the endpoint, token and
// client the connector resolved, then makes one "home" call (no offline wait) as the probe; a reply
// outside 200-299 or no reply fails the connect with that error and nothing is kept.
#pragma once

#include "core/fs/connect_args.hpp"

namespace zav::device {

BackendFactory<DeviceConnectArgs> device_backend_factory();

}  // namespace zav::device
