// The servers of test_sftp, each started once per binary on first use and stopped at exit: the
// main sshd (password through PAM, keys, sftp), a second sshd as jump host, one without the sftp
// subsystem, one that demands a key and then a keyboard-interactive code, and an agent. Also
// helpers that connect SftpFs with a known-hosts double that trusts the main server's keys.
#pragma once

#include <memory>
#include <string>

#include "core/fs/connect_args.hpp"
#include "core/fs/sftp/sftp_fs.hpp"
#include "tests/support/sshd_server.hpp"
#include "tests/support/task_runner.hpp"
#include "tests/support/test_known_hosts.hpp"

namespace zav::test {

SshdServer& main_sshd();
SshdServer& jump_sshd();
SshdServer& no_sftp_sshd();
// No password method: PAM asks for the password through keyboard-interactive.
SshdServer& kbdint_sshd();
// AuthenticationMethods publickey,keyboard-interactive; PAM asks for a code ("zav-code-3").
SshdServer& two_factor_sshd();
inline constexpr const char* kSecondFactor = "zav-code-3";

// Known hosts that trust every host key of `server` under 127.0.0.1 and its port.
std::shared_ptr<TestKnownHosts> trusting(const SshdServer& server);
void trust_all(TestKnownHosts& hosts, const SshdServer& server, const std::string& host = "127.0.0.1");

// Password login as root, trusting `server`'s keys.
SftpConnectArgs password_args(const SshdServer& server);

// An sshd of a test's own (one ed25519 host key) whose sftp subsystem is `command`, a shell line.
SshdOptions sftp_server_options(std::string command);

// tinyproxy on 127.0.0.1 that lets CONNECT through to the main sshd only, with Basic login
// kProxyUser / kProxyPassword (proxy_servers.hpp); answers its port.
std::uint16_t http_proxy_to_main_sshd();

// A fresh folder under /tmp (the servers run on this machine), removed afterwards.
struct RemoteTemp {
  RemoteTemp();
  ~RemoteTemp();
  std::string path;
};

}  // namespace zav::test
