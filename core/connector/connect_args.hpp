// What the connector hands each backend's factory: everything one connection needs, resolved from
// the saved site, the settings, the secrets and the organisation (backends never read the store,
// the settings or the credential store themselves). Plain values owned by the call; passwords,
// secret keys and tokens inside are secrets and must never be logged or shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/connector/ssh_types.hpp"
#include "core/net/resolved_proxy.hpp"

namespace zav {

class HttpClient;
using HttpClientPtr = std::shared_ptr<HttpClient>;
class Prompter;  // core/connector/prompter.hpp
using PrompterPtr = std::shared_ptr<Prompter>;

struct SftpConnectArgs {
  std::string host;
  std::uint16_t port = 22;
  std::string user;
  SshAuth auth;
  SshRoute route;
  std::chrono::seconds timeout{20};
  PrompterPtr prompter;  // may be empty: keyboard-interactive questions then go unanswered
};

struct FtpConnectArgs {
  std::string host;
  std::uint16_t port = 21;
  std::string user;
  std::string password;
  std::optional<ResolvedProxy> proxy;
  bool passive = true;
  std::string protocol;  // "ftp", "ftps" (explicit TLS) or "ftps_implicit"
  std::chrono::seconds timeout{20};
};

struct WebDavConnectArgs {
  std::string base_url;  // "{scheme}://{host}[:{port}]", no trailing "/"
  std::string user;
  std::string password;  // empty for an anonymous site
  HttpClientPtr client;
};

struct S3ConnectArgs {
  std::string endpoint;  // host, or "host:port"
  std::string scheme;    // "http" or "https"
  std::string region;
  std::string access_key;
  std::string secret_key;
  bool public_service = false;  // the endpoint is the public S3 service
  HttpClientPtr client;
};

struct DeviceConnectArgs {
  std::string endpoint;  // the call URL
  std::string token;
  std::string label;  // the site's name
  HttpClientPtr client;
};

}  // namespace zav
