/*
 * Resolves a saved site into the arguments of one backend factory and awaits that factory. connect
 * loads the record and hands it to connect_site, which loads the settings, sends device sites
 * straight to connect_device, settles which secret applies and then dispatches on the protocol
 * family. The per-family methods check the login, fill in the argument struct and finish in
 * run_factory. They take the site by reference and read parts_, so they rely on connect_site's
 * frame, which owns the record and a shared pointer to the connector, staying suspended until they
 * end.
 */
#include "core/connector/connector.hpp"

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/connector/credentials.hpp"
#include "core/connector/site_urls.hpp"
#include "core/log/logger.hpp"
#include "core/net/http_helpers.hpp"
#include "core/secrets/secret_store.hpp"

namespace zav {
namespace {

constexpr std::string_view kLog = "zav_core::connector";

// Takes args by value so that they live in this coroutine's frame while the factory works. The
// factory is only referenced and must outlive the call; an empty one becomes an error value before
// it can be called.
template <class Args>
Task<Result<RemoteFsPtr>> run_factory(const BackendFactory<Args>& factory, Protocol protocol, Args args) {
  if (!factory) co_return fail(backend_unavailable(protocol));
  co_return co_await factory(std::move(args));
}

}  // namespace

// The constructor is private, so make_shared cannot reach it. Shared ownership is required from
// the start, because connect and connect_site call shared_from_this.
std::shared_ptr<Connector> Connector::create(ConnectorParts parts) {
  return std::shared_ptr<Connector>(new Connector(std::move(parts)));
}

Task<Result<HttpClientPtr>> Connector::http_client_for(std::chrono::seconds timeout) const {
  // Off the caller's worker when the app gives one: an HTTPS download's TLS then runs beside the
  // engine's tasks, not between them.
  asio::any_io_executor executor = co_await asio::this_coro::executor;
  // Asked again for each client, so successive connections may be given different workers.
  if (parts_.http_executor) executor = parts_.http_executor();
  co_return build_http_client(std::move(executor), timeout);
}

Task<Result<RemoteFsPtr>> Connector::connect(std::string site_id) {
  // Keeps the connector alive if its owner lets go while the site is loading. The body runs only
  // once the task is awaited, so the caller must hold the connector until then.
  auto self = shared_from_this();
  ZAV_CO_TRY(Profile site, co_await parts_.sites->get_profile(std::move(site_id)));
  co_return co_await self->connect_site(std::move(site));
}

Task<Result<RemoteFsPtr>> Connector::connect_site(Profile site) {
  auto self = shared_from_this();  // the factories live in this object
  ZAV_CO_TRY(const Settings settings, co_await parts_.sites->load_settings());
  const std::chrono::seconds timeout = connect_timeout(settings);

  const ProtocolFamily family = protocol_info(site.protocol).family;
  // Leaves before any secret is looked up: a device site's token comes from the hooks, not from a
  // stored secret.
  if (family == ProtocolFamily::Device) co_return co_await connect_device(site, timeout);

  std::optional<std::string> secret;
  bool secret_known = false;
  if (site.managed) {
    if (!parts_.hooks) co_return fail(CoreError::auth("sign in to your organisation to use this site"));
    ZAV_CO_TRY(auto creds, co_await parts_.hooks->site_credentials(site));
    // A successful answer without credentials changes nothing: the site keeps its own login and
    // its stored secret is read below.
    if (creds) {
      // The organisation's secret is a password, whatever login the saved site names.
      site.username = std::move(creds->username);
      site.auth = AuthMode::password();
      secret = std::move(creds->secret);
      secret_known = true;
    }
  }
  // The flag is needed because the login was switched to password above, which would pass the
  // second test and replace the organisation's secret with the stored one. Finding no secret is
  // not an error here, as each family decides: an SFTP key file goes on without a passphrase,
  // while S3 answers password_required.
  if (!secret_known && login_uses_secret(site.auth)) {
    ZAV_CO_TRY(secret, co_await parts_.secrets->get(profile_secret_key(site.id)));
  }

  switch (family) {
    case ProtocolFamily::Sftp:
      co_return co_await connect_sftp(site, std::move(secret), timeout);
    case ProtocolFamily::Ftp:
      co_return co_await connect_ftp(site, std::move(secret), timeout);
    case ProtocolFamily::WebDav:
      co_return co_await connect_webdav(site, std::move(secret), timeout);
    case ProtocolFamily::S3:
      co_return co_await connect_s3(site, std::move(secret), timeout);
    // Not reached, since device sites returned above; the case keeps the switch complete.
    case ProtocolFamily::Device:
      break;
  }
  co_return fail(backend_unavailable(site.protocol));
}

Task<Result<RemoteFsPtr>> Connector::connect_device(const Profile& site, std::chrono::seconds timeout) {
  if (!parts_.hooks) co_return fail(CoreError::auth("sign in to your organisation to reach your computers"));
  ZAV_CO_TRY(DeviceEndpoint endpoint, co_await parts_.hooks->device_endpoint(site));
  ZAV_CO_TRY(HttpClientPtr client, co_await http_client_for(timeout));
  // Filled by position: URL, token and label are all strings, so a changed order would still
  // compile.
  DeviceConnectArgs args{std::move(endpoint.url), std::move(endpoint.token), site.name, std::move(client)};
  co_return co_await run_factory(parts_.factories.device, site.protocol, std::move(args));
}

Task<Result<RemoteFsPtr>> Connector::connect_sftp(const Profile& site, std::optional<std::string> secret,
                                                  std::chrono::seconds timeout) {
  // The site's own login is settled first, so a missing password is reported before the jump
  // host's or the proxy's secret is read.
  ZAV_CO_TRY(SshAuth auth, sftp_credentials(site.auth, std::move(secret), site.name));
  SshRoute route;
  if (site.jump) {
    std::optional<std::string> jump_secret;
    // An agent login has no stored secret to read. For a key file the value found is the
    // passphrase, and none is acceptable.
    if (!site.jump->auth.is(AuthMode::Kind::Agent)) {
      ZAV_CO_TRY(jump_secret, co_await parts_.secrets->get(jump_secret_key(site.id)));
    }
    ZAV_CO_TRY(SshAuth jump_auth, sftp_credentials(site.jump->auth, std::move(jump_secret),
                                                   fmt::format("{} (jump host)", site.name)));
    // With a jump host the proxy travels inside the jump route. A site that has both therefore
    // gets SshRoute::Jump with the proxy in it, never SshRoute::Proxy.
    ZAV_CO_TRY(auto proxy, co_await resolve_proxy_credentials(*parts_.secrets, site));
    route.via = SshRoute::Jump{JumpRoute{site.jump->host, site.jump->username, std::move(proxy),
                                         std::move(jump_auth), site.jump->port}};
  } else {
    ZAV_CO_TRY(auto proxy, co_await resolve_proxy_credentials(*parts_.secrets, site));
    // With neither a jump host nor a proxy, route.via keeps its default value.
    if (proxy) route.via = SshRoute::Proxy{std::move(*proxy)};
  }
  SftpConnectArgs args{site.host,        site.port, site.username,   std::move(auth),
                       std::move(route), timeout,   parts_.prompter, parts_.host_keys};
  co_return co_await run_factory(parts_.factories.sftp, site.protocol, std::move(args));
}

Task<Result<RemoteFsPtr>> Connector::connect_ftp(const Profile& site, std::optional<std::string> secret,
                                                 std::chrono::seconds timeout) {
  FtpConnectArgs args;
  // Checks the login before the proxy's secret is read, so an unsupported login or a missing
  // password fails without that lookup.
  switch (site.auth.kind()) {
    case AuthMode::Kind::KeyFile:
    case AuthMode::Kind::Agent:
      co_return fail(CoreError::invalid("key files and SSH agents are only supported for SFTP"));
    case AuthMode::Kind::Anonymous:
      args.user = "anonymous";
      args.password = std::string(kAnonymousFtpPassword);
      break;
    case AuthMode::Kind::Password:
    case AuthMode::Kind::Ask:
      if (!secret) co_return fail(CoreError::password_required(site.name));
      args.user = site.username;
      args.password = std::move(*secret);
      break;
  }
  ZAV_CO_TRY(args.proxy, co_await resolve_proxy_credentials(*parts_.secrets, site));
  args.host = site.host;
  args.port = site.port;
  args.passive = site.passive_mode.value_or(true);
  args.protocol = site.protocol;
  args.timeout = timeout;
  // Off the caller's worker as HTTP clients are: many small files keep a session's replies and
  // data connections busy, which would otherwise queue between the engine's own steps.
  if (parts_.http_executor) {
    // The coroutine is lazy: args move into its frame here, but the factory is first called on the
    // other executor. This method stays suspended until it finishes, which keeps the referenced
    // factory and site valid.
    auto connecting = run_factory(parts_.factories.ftp, site.protocol, std::move(args));
    co_return co_await asio::co_spawn(parts_.http_executor(), std::move(connecting), asio::use_awaitable);
  }
  co_return co_await run_factory(parts_.factories.ftp, site.protocol, std::move(args));
}

Task<Result<RemoteFsPtr>> Connector::connect_webdav(const Profile& site, std::optional<std::string> secret,
                                                    std::chrono::seconds timeout) {
  WebDavConnectArgs args;
  // An anonymous site leaves the password empty, though its user name is still passed on. Other
  // logins need a secret, so an agent login, for which none was looked up, ends in
  // password_required.
  if (!site.auth.is(AuthMode::Kind::Anonymous)) {
    if (!secret) co_return fail(CoreError::password_required(site.name));
    args.password = std::move(*secret);
  }
  args.user = site.username;
  const bool tls = protocol_info(site.protocol).tls != Tls::None;
  args.base_url = webdav_base_url(site.protocol, site.host, site.port);
  if (!tls)
    ZAV_LOG_WARN(kLog, "WebDAV: connection is not encrypted; credentials and data are sent in cleartext");
  ZAV_CO_TRY(args.client, co_await http_client_for(timeout));
  ZAV_LOG_INFO(kLog, "WebDAV: connecting to {}", args.base_url);
  co_return co_await run_factory(parts_.factories.webdav, site.protocol, std::move(args));
}

Task<Result<RemoteFsPtr>> Connector::connect_s3(const Profile& site, std::optional<std::string> secret,
                                                std::chrono::seconds timeout) {
  // The login kind is not examined here. Agent and anonymous sites arrive without a secret and
  // stop at this check.
  if (!secret) co_return fail(CoreError::password_required(site.name));
  S3Endpoint where = s3_endpoint(site.host, site.port);
  S3ConnectArgs args;
  args.endpoint = std::move(where.endpoint);
  args.scheme = std::move(where.scheme);
  args.public_service = where.public_service;
  args.region = s3_region(site.region);
  args.access_key = site.username;
  args.secret_key = std::move(*secret);
  ZAV_CO_TRY(args.client, co_await http_client_for(timeout));
  ZAV_LOG_INFO(kLog, "S3: connecting to {}", args.endpoint);
  co_return co_await run_factory(parts_.factories.s3, site.protocol, std::move(args));
}

}  // namespace zav
