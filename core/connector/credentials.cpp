/*
 * Decides which logins need a stored secret, turns a login and its secret into SSH credentials,
 * and completes a site's proxy with its password. The connector asks login_uses_secret before it
 * looks anything up, then passes the result to sftp_credentials, which judges whether a missing
 * secret matters.
 */
#include "core/connector/credentials.hpp"

#include "core/secrets/secret_store.hpp"

namespace zav {

bool login_uses_secret(const AuthMode& method) {
  return method.is(AuthMode::Kind::Password) || method.is(AuthMode::Kind::Ask) ||
         method.is(AuthMode::Kind::KeyFile);
}

Result<SshAuth> sftp_credentials(const AuthMode& method, std::optional<std::string> secret,
                                 std::string_view display_name) {
  switch (method.kind()) {
    case AuthMode::Kind::Password:
    case AuthMode::Kind::Ask:
      if (!secret) return fail(CoreError::password_required(std::string(display_name)));
      return SshAuth{SshAuth::Password{std::move(*secret)}};
    // The secret is the key's passphrase and may be absent, so unlike a password it is not
    // demanded.
    case AuthMode::Kind::KeyFile:
      return SshAuth{SshAuth::KeyFile{method.key_path(), std::move(secret)}};
    case AuthMode::Kind::Agent:
      return SshAuth{SshAuth::Agent{}};
    case AuthMode::Kind::Anonymous:
      break;
  }
  return fail(CoreError::invalid("SFTP does not support anonymous login"));
}

Task<Result<std::optional<ResolvedProxy>>> resolve_proxy_credentials(SecretLookup& secrets,
                                                                     const Profile& site) {
  // No proxy is a success holding an empty optional, distinct from a failed lookup.
  if (!site.proxy) co_return std::optional<ResolvedProxy>{};
  ResolvedProxy proxy{site.proxy->kind, site.proxy->host, site.proxy->port, site.proxy->username,
                      std::nullopt};
  // Without a login to offer, the password stays empty and the secret source is not asked.
  if (proxy.offers_login()) {
    ZAV_CO_TRY(proxy.password, co_await secrets.get(proxy_secret_key(site.id)));
  }
  co_return std::optional<ResolvedProxy>(std::move(proxy));
}

}  // namespace zav
