/*
 * Takes a new connection from transport to logged in. ssh_connect_stream runs the handshake, has
 * the host key checked, probes with "none" and then tries the one method chosen in `auth`, with
 * keyboard-interactive as the second chance for a refused password or the second step after a
 * partial success. The login calls to libssh are steps run on the connection's loop and repeated
 * while libssh answers "again". What the server decides ends in finish_login, which marks the
 * connection authenticated or answers with an auth error.
 */
#include "core/net/ssh/ssh_login.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "core/log/logger.hpp"
#include "core/net/ssh/ssh_agent.hpp"
#include "core/net/ssh/ssh_error.hpp"

namespace zav::ssh {
namespace {

constexpr std::string_view kTarget = "zav_core::fs::sftp";
constexpr int kMaxInfoRequests = 10;

bool contains_password(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find("password") != std::string::npos;
}

// Loads a private key file as stored (no tilde expansion, relative to the working folder).
Result<ssh_key> load_key_file(const std::string& path, const std::optional<std::string>& passphrase) {
  // Opened first only for the system's reason (no such file, permission denied), which the result
  // of libssh's import does not carry.
  std::ifstream probe(path);
  if (!probe) {
    int err = errno;
    return fail(CoreError::auth(fmt::format("cannot load key file {}: {}", path, std::strerror(err))));
  }
  ssh_key key = nullptr;
  // No passphrase callback is given, so an encrypted key without a passphrase fails here instead
  // of asking for one.
  int rc = ssh_pki_import_privkey_file(path.c_str(), passphrase ? passphrase->c_str() : nullptr, nullptr,
                                       nullptr, &key);
  if (rc != SSH_OK || !key) {
    std::string reason = passphrase ? "the key is malformed or the passphrase is wrong"
                                    : "the key is malformed or needs a passphrase";
    return fail(CoreError::auth(fmt::format("cannot load key file {}: {}", path, reason)));
  }
  return key;
}

Result<SshConnectionPtr> finish_login(SshConnectionPtr conn, bool accepted) {
  if (!accepted) return fail(CoreError::auth("the server rejected the credentials"));
  conn->set_authenticated();
  return conn;
}

}  // namespace

// An empty list and no value mean different things: the first answers a request without prompts,
// the second leaves the prompts to the user. With a password at hand, a single hidden "Password:"
// prompt gets it; a "Verification code:" prompt, a visible prompt, two prompts at once or a
// repeated "Password:" after it was used do not.
std::optional<std::vector<std::string>> automatic_answers(const std::vector<PromptItem>& prompts,
                                                          const std::optional<std::string>& password,
                                                          bool password_used) {
  if (prompts.empty()) return std::vector<std::string>{};
  if (prompts.size() == 1 && password && !password_used && !prompts[0].echo &&
      contains_password(prompts[0].text))
    return std::vector<std::string>{*password};
  return std::nullopt;
}

// `call` runs again on each retry and must repeat the same request, so it owns what it passes to
// libssh. `conn` must outlive the step, which keeps a plain pointer to it.
Task<Result<LoginOutcome>> auth_step(SshConnection& conn, std::function<int(ssh_session)> call,
                                     std::function<void()> interrupt) {
  auto* c = &conn;
  return conn.calls().call<LoginOutcome>(
      [c, call = std::move(call)]() -> std::optional<Result<LoginOutcome>> {
        int rc = call(c->session());
        if (rc == SSH_AUTH_AGAIN) return std::nullopt;
        if (rc == SSH_AUTH_ERROR) return Result<LoginOutcome>(fail(ssh_error_to_core(c->session())));
        LoginOutcome out;
        out.kind = rc == SSH_AUTH_SUCCESS   ? LoginOutcome::Kind::Accepted
                   : rc == SSH_AUTH_PARTIAL ? LoginOutcome::Kind::Partial
                                            : LoginOutcome::Kind::Refused;
        // The list comes from the server's latest reply; after a partial success it names the
        // methods that may continue the login.
        out.keyboard_interactive_can_continue =
            (ssh_userauth_list(c->session(), nullptr) & SSH_AUTH_METHOD_INTERACTIVE) != 0;
        if (rc == SSH_AUTH_DENIED) {
          // The server's refusals all read "Access denied for '<method>'..."; anything else was
          // libssh declining to send the request.
          const std::string text = ssh_get_error(c->session());
          if (!text.empty() && !text.starts_with("Access denied")) out.local_refusal = text;
        }
        return Result<LoginOutcome>(out);
      },
      std::move(interrupt));
}

namespace {

// One server reply, copied out of the session because libssh owns the strings behind it and the
// session belongs to the loop thread. The text and prompts are filled only when rc is
// SSH_AUTH_INFO.
struct InfoRequest {
  int rc = SSH_AUTH_ERROR;
  std::string name, instructions;
  std::vector<PromptItem> prompts;
};

// Sends the keyboard-interactive request (or the answers just set) and waits for the next reply.
Task<Result<InfoRequest>> kbdint_round(SshConnection& conn) {
  auto* c = &conn;
  return conn.calls().call<InfoRequest>([c]() -> std::optional<Result<InfoRequest>> {
    int rc = ssh_userauth_kbdint(c->session(), nullptr, nullptr);
    if (rc == SSH_AUTH_AGAIN) return std::nullopt;
    if (rc == SSH_AUTH_ERROR) return Result<InfoRequest>(fail(ssh_error_to_core(c->session())));
    InfoRequest req;
    req.rc = rc;
    if (rc == SSH_AUTH_INFO) {
      const char* name = ssh_userauth_kbdint_getname(c->session());
      const char* instr = ssh_userauth_kbdint_getinstruction(c->session());
      req.name = name ? name : "";
      req.instructions = instr ? instr : "";
      int n = ssh_userauth_kbdint_getnprompts(c->session());
      for (int i = 0; i < n; ++i) {
        char echo = 0;
        const char* p = ssh_userauth_kbdint_getprompt(c->session(), static_cast<unsigned>(i), &echo);
        req.prompts.push_back({p ? p : "", echo != 0});
      }
    }
    return Result<InfoRequest>(std::move(req));
  });
}

Task<Result<std::vector<std::string>>> ask_keyboard_interactive(PrompterPtr prompter, std::string label,
                                                                std::string name, std::string instructions,
                                                                std::vector<PromptItem> prompts) {
  // Without a prompter nobody can answer, which is an auth error; a prompter that returns no
  // answers counts as a cancel, not as rejected credentials.
  if (!prompter)
    co_return fail(CoreError::auth("the server asks for an extra code; connect from the window to enter it"));
  auto answers =
      co_await prompter->ask(std::move(label), std::move(name), std::move(instructions), std::move(prompts));
  if (!answers) co_return fail(CoreError::cancelled());
  co_return std::move(*answers);
}

}  // namespace

// Each pass sends one message: first the opening request, later the answers stored at the end of
// the pass before. Without `password`, as in the second step after a partial success, any prompts
// go to the user.
Task<Result<bool>> ssh_auth_keyboard_interactive(SshConnection& conn, std::optional<std::string> password,
                                                 std::string label, PrompterPtr prompter) {
  int requests = 0;
  bool password_used = false;
  for (;;) {
    ZAV_CO_TRY(auto req, co_await kbdint_round(conn));
    if (req.rc == SSH_AUTH_SUCCESS) co_return true;
    if (req.rc != SSH_AUTH_INFO) co_return false;  // refused (or partial: not this method's success)
    // Ten requests are answered; when an eleventh comes, `requests` is 10 and the login counts as
    // refused, so a server that keeps asking cannot hold the login forever.
    if (requests == kMaxInfoRequests) co_return false;
    ++requests;
    std::vector<std::string> answers;
    if (auto automatic = automatic_answers(req.prompts, password, password_used)) {
      // A request without prompts does not use the password up: after such a round the first
      // "Password:" still gets it, and the next one goes to the user.
      if (!automatic->empty()) password_used = true;
      answers = std::move(*automatic);
    } else {
      ZAV_CO_TRY(answers,
                 co_await ask_keyboard_interactive(prompter, label, req.name, req.instructions, req.prompts));
    }
    auto* c = &conn;
    // Answers go in by prompt position and are only stored in the session; the next kbdint_round
    // sends them. With no prompts nothing is stored and an empty response goes out, which the
    // protocol requires.
    std::function<Status()> set_answers = [c, answers = std::move(answers)]() -> Status {
      for (std::size_t i = 0; i < answers.size(); ++i)
        if (ssh_userauth_kbdint_setanswer(c->session(), static_cast<unsigned>(i), answers[i].c_str()) < 0)
          return fail(ssh_error_to_core(c->session()));
      return {};
    };
    ZAV_CO_TRY_VOID(co_await conn.calls().run<void>(std::move(set_answers)));
  }
}

// `auth` is a reference read after several suspensions, so the caller keeps it alive until the
// task ends. On failure the only reference to the new connection is dropped, which closes it.
Task<Result<SshConnectionPtr>> ssh_connect_stream(SshTransport transport, const SshAuth& auth,
                                                  std::string host, std::string user,
                                                  HostKeyVerifierPtr verifier, PrompterPtr prompter,
                                                  std::uint16_t port) {
  ZAV_LOG_INFO(kTarget, "SFTP: connecting to {}:{}", host, port);
  auto conn = SshConnection::create(ssh_client_config());
  // Keys of the types already trusted for this host are asked for first, so a server with several
  // keys shows the one we know.
  ZAV_CO_TRY(auto stored, verifier->known_algorithms(host, port));
  ZAV_CO_TRY_VOID(
      co_await conn->handshake(std::move(transport), user, preferred_host_key_algorithms(stored)));
  ZAV_CO_TRY(auto key, co_await conn->server_host_key());
  // Comes before any login request, so a host key that is not accepted ends the attempt before a
  // password or signature is sent.
  ZAV_CO_TRY_VOID(check_host_key(*verifier, host, port, key));
  ZAV_LOG_INFO(kTarget, "SFTP: host key accepted, authenticating as {}", user);
  std::string label = user + "@" + host;

  // "none" first: its answer lists the server's methods, and by then a server that announces its
  // RSA signature algorithms late has announced them (libssh would otherwise sign with SHA-1
  // "ssh-rsa", which it then refuses to send).
  std::function<int(ssh_session)> none = [](ssh_session s) { return ssh_userauth_none(s, nullptr); };
  ZAV_CO_TRY(LoginOutcome probe, co_await auth_step(*conn, std::move(none)));
  if (probe.kind == LoginOutcome::Kind::Accepted) co_return finish_login(conn, true);

  LoginOutcome outcome;
  if (const auto* pw = std::get_if<SshAuth::Password>(&auth.method)) {
    std::string password = pw->password;
    std::function<int(ssh_session)> login = [password](ssh_session s) {
      return ssh_userauth_password(s, nullptr, password.c_str());
    };
    ZAV_CO_TRY(outcome, co_await auth_step(*conn, std::move(login)));
    // Some servers take passwords only through keyboard-interactive, so a refused password is
    // tried again that way if the server lists the method.
    if (outcome.kind == LoginOutcome::Kind::Refused) {
      bool accepted = false;
      if (outcome.keyboard_interactive_can_continue) {
        ZAV_CO_TRY(accepted, co_await ssh_auth_keyboard_interactive(*conn, password, label, prompter));
      }
      co_return finish_login(conn, accepted);
    }
  } else if (const auto* kf = std::get_if<SshAuth::KeyFile>(&auth.method)) {
    ZAV_CO_TRY(ssh_key key, load_key_file(kf->path, kf->passphrase));
    auto shared_key = std::shared_ptr<ssh_key_struct>(key, ssh_key_free);
    // libssh signs RSA keys with the best rsa-sha2 hash the server announced, SHA-1 otherwise.
    std::function<int(ssh_session)> login = [shared_key](ssh_session s) {
      return ssh_userauth_publickey(s, nullptr, shared_key.get());
    };
    ZAV_CO_TRY(outcome, co_await auth_step(*conn, std::move(login)));
  } else {
    ZAV_CO_TRY(outcome, co_await ssh_auth_agent(*conn, user));
  }

  if (outcome.kind == LoginOutcome::Kind::Refused && !outcome.local_refusal.empty()) {
    // Not the server's refusal: say what stopped the key here.
    ZAV_LOG_WARN(kTarget, "SFTP: the key was not offered to {}: {}", host, outcome.local_refusal);
    co_return fail(CoreError::auth("the key could not be offered to the server: " + outcome.local_refusal));
  }
  bool accepted = outcome.kind == LoginOutcome::Kind::Accepted;
  // Example: a server wanting a key and a code answers the key with Partial, and the code prompt
  // then finishes the login. If keyboard-interactive is not listed, `accepted` stays false and the
  // login fails.
  if (outcome.kind == LoginOutcome::Kind::Partial && outcome.keyboard_interactive_can_continue) {
    ZAV_CO_TRY(accepted, co_await ssh_auth_keyboard_interactive(*conn, std::nullopt, label, prompter));
  }
  co_return finish_login(conn, accepted);
}

}  // namespace zav::ssh
