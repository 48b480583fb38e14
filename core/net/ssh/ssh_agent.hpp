// Login with the keys of the SSH agent at SSH_AUTH_SOCK. The private keys never reach the program:
// the agent lists its public keys and signs the login challenge.
//
// Keys are offered one at a time, in the agent's order: libssh talks to a small relay of ours that
// shows it just the current key and passes its signature requests on to the real agent, so each
// key's answer is seen on its own. OpenSSH certificates are skipped.
// Errors: no agent, or a failed key-list request, CoreError::Auth "SSH agent: {reason}"; an empty
// list CoreError::Auth "the SSH agent holds no keys; add one with ssh-add". A key that fails (the
// agent declines to sign…) is logged at debug level "SSH agent key refused: {}" and the next one is
// tried. Answers the server's last answer otherwise.
// Threads: runs in the login's task; the key list is asked for with Asio; the relay has a thread of
// its own for the call's duration; the agent connection is opened and closed within the call.
// Cancellation: the key list is an Asio wait; a cancel while libssh waits for a signature shuts the
// relay's sockets down from the cancelling thread, so an agent that never answers (one waiting
// for a confirmation) cannot hold the connection's loop and the connect time-out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/net/ssh/ssh_connection.hpp"
#include "core/net/ssh/ssh_login.hpp"

namespace zav::ssh {

struct AgentIdentity {
  std::vector<std::uint8_t> blob;  // the public key in SSH wire encoding
  std::string comment;
  std::string key_type;  // the blob's first string, e.g. "ssh-ed25519"
  bool is_certificate() const;
};

// The payload of an SSH2_AGENT_IDENTITIES_ANSWER (type byte included).
Result<std::vector<AgentIdentity>> parse_identities_answer(std::span<const std::uint8_t> payload);
// An SSH2_AGENT_IDENTITIES_ANSWER payload listing exactly these identities.
std::vector<std::uint8_t> identities_answer(std::span<const AgentIdentity> identities);

Task<Result<LoginOutcome>> ssh_auth_agent(SshConnection& conn, std::string user);

}  // namespace zav::ssh
