// What the connector hands each backend's factory: everything one connection needs, resolved from
// the saved site, the settings, the secrets and the organisation (backends never read the store,
// the settings or the credential store themselves; the SFTP site's known hosts come as a verifier).
// Plain values owned by the call; passwords, secret keys and tokens inside are secrets and must
// never be logged or shown. `BackendFactory<Args>` is what each backend offers the connector's
// list (core/connector/backend_factories.hpp), so backends never include the connector.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/net/protocols.hpp"
#include "core/net/resolved_proxy.hpp"
#include "core/net/ssh/host_key.hpp"
#include "core/net/ssh/ssh_types.hpp"

namespace zav {

class HttpClient;
using HttpClientPtr = std::shared_ptr<HttpClient>;
class Prompter;  // core/net/ssh/prompter.hpp
using PrompterPtr = std::shared_ptr<Prompter>;

struct SftpConnectArgs {
  std::string host;
  std::uint16_t port = 22;
  std::string user;
  SshAuth auth;
  SshRoute route;
  std::chrono::seconds timeout{20};
  PrompterPtr prompter;               // may be empty: keyboard-interactive questions then go unanswered
  ssh::HostKeyVerifierPtr host_keys;  // the known hosts, for the jump host's and the server's keys
};

struct FtpConnectArgs {
  std::string host;
  std::uint16_t port = 21;
  std::string user;
  std::string password;
  std::optional<ResolvedProxy> proxy;
  bool passive = true;
  Protocol protocol = Protocol::Ftp;  // one of the FTP family; its TLS comes from the protocol table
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

// A backend's connect: the arguments in, the connected backend or its own error out.
template <class Args>
using BackendFactory = std::function<Task<Result<RemoteFsPtr>>(Args)>;

}  // namespace zav
