// The SSH client configuration every connection of the program uses (the site, its jump host and
// the site behind it), and how it is applied to a libssh session. Read-only once made.
// Errors: applying it fails only when libssh refuses an option (CoreError::Protocol).
// Threads: apply on the connection's loop thread, before the handshake.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include <libssh/libssh.h>

#include "core/error.hpp"

namespace zav::ssh {

struct SshClientConfig {
  // Exactly these ciphers, in this order, both directions; GCM wins over ChaCha20-Poly1305.
  std::string ciphers =
      "aes256-gcm@openssh.com,aes128-gcm@openssh.com,chacha20-poly1305@openssh.com,aes256-ctr,aes192-ctr,"
      "aes128-ctr";
  std::chrono::seconds keepalive_interval{30};
  // Keepalives left unanswered before the connection counts as gone.
  std::uint32_t keepalive_max = 3;
  // Channel window the program asks for; libssh 0.10 manages its own window (see docs).
  std::uint32_t channel_window = 16u * 1024 * 1024;
  bool tcp_nodelay = true;
};

std::shared_ptr<const SshClientConfig> ssh_client_config();

// Sets the configuration's options on a fresh session: ciphers, no-delay, and no reading of the
// user's own ~/.ssh/config or known_hosts (the program keeps its own).
Status apply_client_config(ssh_session session, const SshClientConfig& config);

}  // namespace zav::ssh
