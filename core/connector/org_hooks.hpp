// The connector's way into the organisation client: the credentials of department sites and the
// call endpoints of the user's own computers. The organisation client implements it; the connector
// holds it optionally (absent: no organisation support) and calls `site_credentials` for managed
// sites and `device_endpoint` for device sites, never both for one connection.
// Threads: awaited from any task, several at once. Errors: the organisation client's own CoreError
// values, which the connector passes on unchanged. The secret and token answered are secrets.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/store/profile.hpp"

namespace zav {

struct OrgSiteCredentials {
  std::string username;
  std::string secret;
  bool operator==(const OrgSiteCredentials&) const = default;
};

struct DeviceEndpoint {
  std::string url;    // "{server}/api/v1/remote/{device}/call"
  std::string token;  // the session's bearer token
  bool operator==(const DeviceEndpoint&) const = default;
};

class OrgConnectorHooks {
 public:
  virtual ~OrgConnectorHooks() = default;
  // For an "org:" site: its user name and secret, or none when the organisation supplies none (the
  // site then connects with its own saved login).
  virtual Task<Result<std::optional<OrgSiteCredentials>>> site_credentials(Profile site) = 0;
  // For a "device:" site: where its calls go and the token they carry.
  virtual Task<Result<DeviceEndpoint>> device_endpoint(Profile site) = 0;
};

using OrgConnectorHooksPtr = std::shared_ptr<OrgConnectorHooks>;

}  // namespace zav
