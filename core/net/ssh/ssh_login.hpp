// The SSH login sequence: handshake, host-key check, then the credential (password, key file or
// agent) with keyboard-interactive where the server asks for it, into an authenticated connection.
//
// Errors: host-key refusals as host_key.hpp says (the login never starts then); handshake and
// libssh failures through ssh_error_to_core; an unloadable key file CoreError::Auth
// "cannot load key file {path}: {reason}"; a refused login CoreError::Auth
// "the server rejected the credentials"; a question without a prompter CoreError::Auth
// "the server asks for an extra code; connect from the window to enter it"; a question the user
// cancelled CoreError::Cancelled. At most 10 information requests are answered per exchange.
// Cancellation: abandoning the coroutine (asio cancellation) drops the half-made connection.
// Threads: runs in the caller's task; libssh calls run on the new connection's loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/net/ssh/host_key.hpp"
#include "core/net/ssh/prompter.hpp"
#include "core/net/ssh/ssh_connection.hpp"
#include "core/net/ssh/ssh_types.hpp"

namespace zav::ssh {

// The server's answer to one login request.
struct LoginOutcome {
  enum class Kind { Accepted, Refused, Partial };
  Kind kind = Kind::Refused;
  bool keyboard_interactive_can_continue = false;
  // Refused by libssh itself before anything was sent (a key algorithm it will not use): its
  // text. Empty when the server refused.
  std::string local_refusal;
};

Task<Result<SshConnectionPtr>> ssh_connect_stream(SshTransport transport, const SshAuth& auth,
                                                  std::string host, std::string user,
                                                  HostKeyVerifierPtr verifier, PrompterPtr prompter,
                                                  std::uint16_t port);

// One keyboard-interactive exchange; `password` answers the first lone hidden password prompt.
Task<Result<bool>> ssh_auth_keyboard_interactive(SshConnection& conn, std::optional<std::string> password,
                                                 std::string label, PrompterPtr prompter);

// Which answers a keyboard-interactive request gets without asking anybody: the password for one
// hidden prompt containing "password" (any case) when it was not yet used; an empty list for no
// prompts; none otherwise (the user is asked).
std::optional<std::vector<std::string>> automatic_answers(const std::vector<PromptItem>& prompts,
                                                          const std::optional<std::string>& password,
                                                          bool password_used);

// Awaits one libssh authentication call retried until it stops answering "again", sorted into an
// outcome; SSH_AUTH_ERROR becomes ssh_error_to_core. `interrupt`: as for loop_operation (a call
// that blocks the loop, as libssh's agent calls do).
Task<Result<LoginOutcome>> auth_step(SshConnection& conn, std::function<int(ssh_session)> call,
                                     std::function<void()> interrupt = {});

}  // namespace zav::ssh
