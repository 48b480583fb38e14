#include "core/net/ssh/ssh_config.hpp"

namespace zav::ssh {

std::shared_ptr<const SshClientConfig> ssh_client_config() {
  return std::make_shared<const SshClientConfig>();
}

Status apply_client_config(ssh_session session, const SshClientConfig& config) {
  int off = 0;
  int nodelay = config.tcp_nodelay ? 1 : 0;
  if (ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &off) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_CIPHERS_C_S, config.ciphers.c_str()) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_CIPHERS_S_C, config.ciphers.c_str()) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_NODELAY, &nodelay) != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_KNOWNHOSTS, "/dev/null") != SSH_OK ||
      ssh_options_set(session, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, "/dev/null") != SSH_OK)
    return fail(
        CoreError::protocol(std::string("cannot configure the SSH session: ") + ssh_get_error(session)));
  return {};
}

}  // namespace zav::ssh
