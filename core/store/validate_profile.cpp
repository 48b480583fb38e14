// The checks a site must pass before it is saved or tested; reading never applies them.
#include <algorithm>

#include "core/store/profile.hpp"
#include "core/text/unicode.hpp"

namespace zav {
namespace {

using text::is_blank;

Status invalid(const char* message) {
  return fail(CoreError::invalid(message));
}

bool web_url_ok(std::string_view url) {
  std::string lower(text::trim_unicode_space(url));
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  if (lower.size() < 7) return false;
  if (!lower.starts_with("http://") && !lower.starts_with("https://")) return false;
  return !text::has_unicode_space(lower);
}

// No proxy passes. The host and port are checked before proxy_allowed, so a blank proxy host is
// reported first even where the protocol rules a proxy out.
Status check_proxy(const Profile& p) {
  if (!p.proxy) return {};
  const ProtocolInfo& info = protocol_info(p.protocol);
  const bool proxy_family = info.family == ProtocolFamily::Sftp || info.family == ProtocolFamily::Ftp;
  if (!proxy_family) return invalid("proxies are available for SFTP and FTP sites");
  if (is_blank(p.proxy->host) || p.proxy->port == 0) return invalid("the proxy needs a host and port");
  if (!info.proxy_allowed) return invalid("implicit FTPS cannot go through a proxy; use explicit FTPS");
  return {};
}

// No jump host passes. Ask and Anonymous are refused as its login, whatever the site's own login
// is.
Status check_jump(const Profile& p) {
  if (!p.jump) return {};
  if (protocol_info(p.protocol).family != ProtocolFamily::Sftp)
    return invalid("jump hosts are only available for SFTP");
  const JumpHost& j = *p.jump;
  if (is_blank(j.host) || is_blank(j.username) || j.port == 0)
    return invalid("the jump host needs a host, port and user name");
  if (j.auth.is(AuthMode::Kind::Ask) || j.auth.is(AuthMode::Kind::Anonymous))
    return invalid("the jump host logs in with a password, key file or SSH agent");
  return {};
}

}  // namespace

// Returns the first failure, so the order decides which message is shown: checks for all sites
// come first, then those that depend on the login.
Status validate_profile(const Profile& p) {
  if (is_blank(p.name)) return invalid("profile name is required");
  // Device sites are settled here by the managed flag alone; their host, port and login are not
  // looked at.
  if (protocol_info(p.protocol).family == ProtocolFamily::Device) {
    if (p.managed) return {};
    return invalid("your computers come from your organisation sign-in");
  }
  if (is_blank(p.host)) return invalid("host is required");
  if (text::has_unicode_space(p.host) || p.host.find('/') != std::string::npos)
    return invalid("host must be a hostname or IP address, without spaces or slashes");
  if (p.port == 0) return invalid("port must be between 1 and 65535");
  // A blank website URL counts as none given.
  if (p.web_url && !is_blank(*p.web_url) && !web_url_ok(*p.web_url))
    return invalid("website URL must start with http:// or https://");
  // Managed sites have passed the name, host, port and URL checks by now; their user name, login,
  // jump host and proxy are not checked.
  if (p.managed) return {};

  // This branch returns before the user name check, which an anonymous login could not meet, so it
  // has to refuse a jump host and check the proxy itself.
  if (p.auth.is(AuthMode::Kind::Anonymous)) {
    if (!protocol_info(p.protocol).anonymous_allowed)
      return invalid("anonymous login is only available for FTP/FTPS");
    if (p.jump) return invalid("jump hosts are only available for SFTP");
    return check_proxy(p);
  }
  if (is_blank(p.username)) return invalid("username is required");
  const bool key_login = protocol_info(p.protocol).key_login_allowed;
  if (p.auth.is(AuthMode::Kind::Agent) && !key_login)
    return invalid("SSH agent login is only available for SFTP");
  ZAV_TRY_VOID(check_jump(p));
  ZAV_TRY_VOID(check_proxy(p));
  // The key path is looked at only for key file logins, after the protocol is known to allow them.
  if (p.auth.is(AuthMode::Kind::KeyFile)) {
    if (!key_login) return invalid("key file authentication is only available for SFTP");
    if (is_blank(p.auth.key_path())) return invalid("key file path is required");
  }
  return {};
}

}  // namespace zav
