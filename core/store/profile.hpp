// The saved site record (`Profile`) and its parts: protocol, login method, proxy and jump host.
// Kept as JSON in `profiles.data`, exchanged with the page and carried in the site-list file in
// the same form; read leniently (unknown keys skipped), saved strictly (`validate_profile`).
// Secrets are never part of the record: they live in the credential store (core/secrets).
// Plain values: no locking, no I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/enum_text.hpp"
#include "core/error.hpp"
#include "core/net/protocols.hpp"
#include "core/net/proxy_kind.hpp"

namespace zav {

// The login method, tagged by "type" in JSON: "password", "key_file" (with the private-key
// file's path), "ask", "anonymous", "agent".
struct AuthPassword {
  bool operator==(const AuthPassword&) const = default;
};
struct AuthKeyFile {
  std::string path;
  bool operator==(const AuthKeyFile&) const = default;
};
struct AuthAsk {
  bool operator==(const AuthAsk&) const = default;
};
struct AuthAnonymous {
  bool operator==(const AuthAnonymous&) const = default;
};
struct AuthAgent {
  bool operator==(const AuthAgent&) const = default;
};

struct AuthMode : std::variant<AuthPassword, AuthKeyFile, AuthAsk, AuthAnonymous, AuthAgent> {
  using variant::variant;
  // In the order of the alternatives.
  enum class Kind : std::uint8_t { Password, KeyFile, Ask, Anonymous, Agent };

  static AuthMode password() { return AuthPassword{}; }
  static AuthMode key_file(std::string path) { return AuthKeyFile{std::move(path)}; }
  static AuthMode ask() { return AuthAsk{}; }
  static AuthMode anonymous() { return AuthAnonymous{}; }
  static AuthMode agent() { return AuthAgent{}; }

  Kind kind() const { return static_cast<Kind>(index()); }
  bool is(Kind k) const { return kind() == k; }
  // The key file's path; empty for the other methods.
  const std::string& key_path() const {
    static const std::string none;
    const auto* k = std::get_if<AuthKeyFile>(this);
    return k ? k->path : none;
  }
};

// The tag texts of the login methods (no page type of their own).
template <>
struct EnumTexts<AuthMode::Kind> {
  using K = AuthMode::Kind;
  static constexpr EnumText<K> values[] = {{K::Password, "password"},
                                           {K::KeyFile, "key_file"},
                                           {K::Ask, "ask"},
                                           {K::Anonymous, "anonymous"},
                                           {K::Agent, "agent"}};
};
static_assert(enum_texts_complete(AuthMode::Kind::Agent));

// A site's proxy; its password is the secret "proxy:{site id}".
struct ProxyConfig {
  ProxyKind kind = ProxyKind::Socks5;
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> username;
  bool operator==(const ProxyConfig&) const = default;
};

// The SSH jump host of an SFTP site; its secret is "jump:{site id}".
struct JumpHost {
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  AuthMode auth;
  bool operator==(const JumpHost&) const = default;
};

struct Profile {
  std::string id;  // "org:..." for department sites, "device:..." for the user's computers
  std::string name;
  std::optional<std::string> folder;
  Protocol protocol = Protocol::Sftp;
  std::string host;
  std::uint16_t port = 0;
  std::string username;
  AuthMode auth;
  std::optional<std::string> remote_path;
  std::optional<std::string> local_path;
  std::optional<bool> passive_mode;  // FTP: absent or true is passive
  bool favorite = false;
  std::optional<std::string> notes;
  std::optional<std::string> web_url;
  std::optional<std::string> web_root;
  std::optional<ProxyConfig> proxy;
  std::optional<JumpHost> jump;
  std::optional<std::string> region;  // S3; blank means "us-east-1"
  bool managed = false;
  std::uint32_t keep_deleted_days = 0;  // 0: no kept copies
  std::optional<std::string> versions_path;

  // Deep copy (the record owns everything it holds, so this is a plain copy).
  Profile clone() const { return *this; }
  bool operator==(const Profile&) const = default;
};

// The checks of a savable site; the first failing one as CoreError::Invalid.
Status validate_profile(const Profile& p);

}  // namespace zav
