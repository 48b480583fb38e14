// The logins the connector derives from a site's login method and secrets: the SSH login of an SFTP
// site or its jump host, and the site's proxy with its password from the credential store.
// Errors: CoreError::PasswordRequired naming the display name, CoreError::Invalid for a login SFTP
// cannot use, and the credential store's CoreError::Secret unchanged.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/async/runtime.hpp"
#include "core/connector/connector_sources.hpp"
#include "core/error.hpp"
#include "core/net/resolved_proxy.hpp"
#include "core/net/ssh/ssh_types.hpp"
#include "core/store/profile.hpp"

namespace zav {

// The fixed password of anonymous FTP logins.
inline constexpr std::string_view kAnonymousFtpPassword = "lim-cordavek@";

// "password"/"ask": Password with the secret (PasswordRequired for `display_name` without one);
// "key_file": KeyFile with the secret as passphrase; "agent": Agent; "anonymous": Invalid
// "SFTP does not support anonymous login".
Result<SshAuth> sftp_credentials(const AuthMode& method, std::optional<std::string> secret,
                                 std::string_view display_name);

// The site's proxy with its password ("proxy:{id}"), or none without a proxy. No lookup is made
// when the proxy has no user name.
Task<Result<std::optional<ResolvedProxy>>> resolve_proxy_credentials(SecretLookup& secrets,
                                                                     const Profile& site);

// Whether a login method keeps a secret under "profile:{id}" ("password", "ask", "key_file").
bool login_uses_secret(const AuthMode& method);

}  // namespace zav
