// What the connector hands an SSH connection: the login (SshAuth) and the way to the server
// (SshRoute). Made by the connector from a saved site and its secrets, consumed by the SFTP backend.
// Plain values; passwords and passphrases inside are secrets and must never be logged or shown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "core/net/resolved_proxy.hpp"

namespace zav {

// The credential of one SSH login.
struct SshAuth {
  struct Password {
    std::string password;
    bool operator==(const Password&) const = default;
  };
  struct KeyFile {
    std::string path;                       // the private-key file
    std::optional<std::string> passphrase;  // absent: the key is tried without one
    bool operator==(const KeyFile&) const = default;
  };
  struct Agent {
    bool operator==(const Agent&) const = default;
  };

  std::variant<Password, KeyFile, Agent> method;

  bool operator==(const SshAuth&) const = default;
};

// The SSH jump host an SFTP connection goes through.
struct JumpRoute {
  std::string host;
  std::string user;
  // When present the jump host (not the server) is reached through this proxy.
  std::optional<ResolvedProxy> proxy;
  SshAuth auth;
  std::uint16_t port = 22;

  bool operator==(const JumpRoute&) const = default;
};

// How an SFTP connection reaches its server.
struct SshRoute {
  struct Direct {
    bool operator==(const Direct&) const = default;
  };
  struct Proxy {
    ResolvedProxy proxy;
    bool operator==(const Proxy&) const = default;
  };
  struct Jump {
    JumpRoute jump;
    bool operator==(const Jump&) const = default;
  };

  std::variant<Direct, Proxy, Jump> via;

  bool operator==(const SshRoute&) const = default;
};

}  // namespace zav
