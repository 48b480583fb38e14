// The connector: turns a saved site into a connected backend. It alone decides, per protocol,
// which backend is built (through BackendFactories), which secrets are read and under which keys,
// which login is used, how the server is reached (directly, through the proxy, through a jump
// host) and which connect time-out applies. Every call reads the site, the settings, the secrets
// and the organisation's answers afresh and makes a new connection; nothing is kept between calls.
//
// Department sites (managed) take their user name and secret from the organisation hooks and then
// log in by password; device sites take their endpoint and token from the hooks.
//
// Threads: read-only after construction; any number of calls at once from any task. No lock is
// held across an await. Errors: the first failing step's CoreError, unchanged (see connect_site);
// every error is answered before a backend exists, so a failed call leaves nothing open.
// Cancellation: cancelling the awaiting coroutine drops everything made so far.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "core/async/runtime.hpp"
#include "core/connector/backend_factories.hpp"
#include "core/connector/connector_sources.hpp"
#include "core/connector/org_hooks.hpp"
#include "core/error.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/net/ssh/host_key.hpp"
#include "core/store/profile.hpp"

namespace zav {

struct ConnectorParts {
  std::shared_ptr<SiteSource> sites;
  std::shared_ptr<SecretLookup> secrets;
  PrompterPtr prompter;        // optional
  OrgConnectorHooksPtr hooks;  // optional: absent means no organisation support
  BackendFactories factories;
  ssh::HostKeyVerifierPtr host_keys;  // the known hosts every SFTP connection checks keys against
  // Optional: where a site's HTTP client runs its transfers (TLS included), and an FTP session its
  // control and data connections, asked once per connection; absent: the connecting task's
  // executor.
  std::function<asio::any_io_executor()> http_executor = {};
};

class Connector : public std::enable_shared_from_this<Connector> {
 public:
  static std::shared_ptr<Connector> create(ConnectorParts parts);

  // Loads the site (an unknown id fails with the store's CoreError::NotFound) and connects it.
  Task<Result<RemoteFsPtr>> connect(std::string site_id);
  // Connects a site the caller holds; the record is only read.
  Task<Result<RemoteFsPtr>> connect_site(Profile site);

 private:
  explicit Connector(ConnectorParts parts) : parts_(std::move(parts)) {}
  Task<Result<RemoteFsPtr>> connect_device(const Profile& site, std::chrono::seconds timeout);
  Task<Result<RemoteFsPtr>> connect_sftp(const Profile& site, std::optional<std::string> secret,
                                         std::chrono::seconds timeout);
  Task<Result<RemoteFsPtr>> connect_ftp(const Profile& site, std::optional<std::string> secret,
                                        std::chrono::seconds timeout);
  Task<Result<RemoteFsPtr>> connect_webdav(const Profile& site, std::optional<std::string> secret,
                                           std::chrono::seconds timeout);
  Task<Result<RemoteFsPtr>> connect_s3(const Profile& site, std::optional<std::string> secret,
                                       std::chrono::seconds timeout);
  Task<Result<HttpClientPtr>> http_client_for(std::chrono::seconds timeout) const;

  ConnectorParts parts_;
};

}  // namespace zav
