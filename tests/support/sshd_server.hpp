// OpenSSH sshd as a real peer for tests: each server gets its own folder with a config, host keys
// (ed25519, ecdsa, rsa unless narrowed) and a PAM stack whose password check is a script of ours
// that knows root's test password, all made per run. sshd runs as root in a private mount
// namespace where /etc/pam.d is that folder's copy and root's home a folder of its own (`home_dir`),
// so the machine's own files are untouched and a session's shell reads no start-up file of the
// machine's account (one that waits on a lock of its own stalled commands run over SSH).
// It listens on a free port of 127.0.0.1; tests log in as root (the user the tests run as).
//
// Threads: fixtures are built and used from the test thread. Errors: a server that cannot start
// throws std::runtime_error.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {

// root's password inside every test sshd.
inline constexpr const char* kSshPassword = "zav-secret-1";
// The passphrase of the encrypted user key.
inline constexpr const char* kKeyPassphrase = "key-pass-2";

// User key files made once per test binary (ssh-keygen) in a folder of their own.
struct SshTestKeys {
  std::string ed25519;       // no passphrase, authorised
  std::string rsa_pass;      // RSA 3072 with kKeyPassphrase, authorised
  std::string ecdsa;         // no passphrase, authorised
  std::string unauthorized;  // ed25519, never authorised
  std::string dir;
  // The authorized_keys text for the three authorised keys.
  std::string authorized_keys() const;
  static const SshTestKeys& get();
};

struct SshdOptions {
  // Host key types to make: any of "ed25519", "ecdsa", "rsa".
  std::vector<std::string> host_keys = {"ed25519", "ecdsa", "rsa"};
  bool sftp = true;
  // The subsystem's command line (run by root's shell).
  std::string sftp_server = "/usr/lib/openssh/sftp-server";
  // false: only keyboard-interactive (PAM) asks for the password.
  bool password_method = true;
  // Channels one connection may have open at once (sshd's MaxSessions).
  int max_sessions = 200;
  // Lines appended to sshd_config (Match blocks belong at the end).
  std::vector<std::string> extra_config;
  // The PAM "auth" stack; empty: the test password, asked for once ("Password: ").
  std::vector<std::string> pam_auth;
  // authorized_keys contents; empty: the test keys' own.
  std::string authorized_keys;
};

class SshdServer {
 public:
  explicit SshdServer(SshdOptions options = {});
  ~SshdServer();
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string dir() const { return dir_.str(); }
  // Where root's home is for the server's sessions (mounted over it in the server's namespace).
  std::string home_dir() const { return dir_.str() + "/home"; }
  // "SHA256:…" of the host key of that algorithm name ("ssh-ed25519", "ecdsa-sha2-nistp256",
  // "ssh-rsa").
  std::string fingerprint(const std::string& algorithm) const;
  bool has_key(const std::string& algorithm) const { return fingerprints_.count(algorithm) > 0; }
  // New host keys, same port: a server whose key changed between runs.
  void regenerate_host_keys_and_restart();
  // An outage: the server stops listening (sessions already open end with it), then comes back
  // on the same port.
  void stop();
  void start_again() { start(); }
  // The server's log (sshd -e output).
  std::string log() const;

 private:
  void make_host_keys();
  void write_files();
  void start();

  SshdOptions options_;
  TempDir dir_;
  std::uint16_t port_ = 0;
  std::map<std::string, std::string> fingerprints_;
  ChildProcess process_;
};

// ssh-agent on a socket of its own, for agent logins.
class SshAgent {
 public:
  // What the agent's question for a key added with `add_key(…, confirm=true)` gets: a refusal
  // (the signature is refused), or no answer for half a minute (the signature waits).
  enum class Confirm { Refuse, Hang };
  explicit SshAgent(Confirm confirm = Confirm::Refuse);
  ~SshAgent();
  // Stops the agent's process (SIGSTOP) and lets it go on (SIGCONT).
  void pause();
  void resume();
  const std::string& socket_path() const { return socket_; }
  // ssh-add of a private key file; with confirm the agent asks (and is refused) before each use.
  void add_key(const std::string& path, bool confirm = false);
  void add_certificate_only(const std::string& key_path);
  void remove_all();

 private:
  TempDir dir_;
  std::string socket_;
  ChildProcess process_;
};

// dropbear as a second kind of server, with its small default receive window (24 KiB, as on
// routers and NAS boxes): one ed25519 host key, root logs in with the test keys (its home is a
// folder of ours inside a private mount namespace), SFTP through OpenSSH's sftp-server.
class DropbearServer {
 public:
  DropbearServer();
  ~DropbearServer();
  DropbearServer(const DropbearServer&) = delete;
  DropbearServer& operator=(const DropbearServer&) = delete;
  std::uint16_t port() const { return port_; }
  std::string fingerprint() const { return fingerprint_; }  // of its "ssh-ed25519" host key

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  std::string fingerprint_;
  ChildProcess process_;
};

// ProFTPD's SFTP module as a third kind of server: it tells its accepted signature algorithms
// (rsa-sha2) only in a late extension message, so an RSA key offered before libssh has read it
// would be signed with SHA-1 and refused locally. One RSA host key; the user `user()` (a virtual
// one of ProFTPD's own password file, root's uid, no password) logs in with the test RSA key.
class ProftpdSftpServer {
 public:
  ProftpdSftpServer();
  ~ProftpdSftpServer();
  ProftpdSftpServer(const ProftpdSftpServer&) = delete;
  ProftpdSftpServer& operator=(const ProftpdSftpServer&) = delete;
  std::uint16_t port() const { return port_; }
  std::string fingerprint() const { return fingerprint_; }  // of its "ssh-rsa" host key
  static constexpr const char* user() { return "zav"; }
  std::string home() const { return dir_.str() + "/home"; }

 private:
  TempDir dir_;
  std::uint16_t port_ = 0;
  std::string fingerprint_;
  ChildProcess process_;
};

// A TCP listener on 127.0.0.1 that accepts connections and never sends a byte.
class SilentServer {
 public:
  SilentServer();
  ~SilentServer();
  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace zav::test
