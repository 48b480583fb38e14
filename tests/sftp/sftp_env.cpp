/*
 * Starts the servers the tests connect to and builds the arguments and known-hosts stores that go
 * with them. Each server is a function-local static: the first call starts it, later calls return
 * the same one, and a test that never asks for it does not pay for it. Since tests share these
 * servers, one that restarts a server or changes its keys needs an instance of its own.
 * password_args() ties the pieces together by taking the port and the trusted keys from the server
 * it is given.
 */
#include "tests/sftp/sftp_env.hpp"

#include <filesystem>
#include <fstream>
#include <random>

#include "tests/support/proxy_servers.hpp"
#include "tests/support/server_process.hpp"

namespace zav::test {

SshdServer& main_sshd() {
  static SshdServer server;
  return server;
}

SshdServer& jump_sshd() {
  static SshdServer server;
  return server;
}

SshdServer& no_sftp_sshd() {
  static SshdServer server([] {
    SshdOptions o;
    o.host_keys = {"ed25519"};
    o.sftp = false;
    return o;
  }());
  return server;
}

SshdServer& kbdint_sshd() {
  static SshdServer server([] {
    SshdOptions o;
    o.host_keys = {"ed25519"};
    o.password_method = false;
    return o;
  }());
  return server;
}

SshdServer& two_factor_sshd() {
  static SshdServer server([] {
    SshdOptions o;
    o.host_keys = {"ed25519"};
    o.extra_config = {"AuthenticationMethods publickey,keyboard-interactive"};
    // PAM asks one hidden question; pam_exec hands the answer to a script that checks it.
    static TempDir folder;
    std::string script = folder.str() + "/check-code";
    {
      // The inner block closes the stream before sshd can run the script, so its content is
      // completely written by then. The script strips NUL bytes and newlines from its input before
      // comparing, as the code may arrive with either.
      std::ofstream out(script);
      out << "#!/bin/sh\n[ \"$(tr -d '\\000\\n')\" = \"" << kSecondFactor << "\" ]\n";
    }
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    o.pam_auth = {"auth required pam_exec.so expose_authtok quiet " + script, "auth optional pam_permit.so"};
    return o;
  }());
  return server;
}

// The statics depend on their order: the configuration needs folder and port, and at exit the
// proxy is destroyed before the folder holding its files.
std::uint16_t http_proxy_to_main_sshd() {
  static TempDir folder;
  static std::uint16_t port = free_port();
  static ServerProcess proxy = [] {
    std::ofstream(folder.path() / "tinyproxy.conf")
        << "Port " << port << "\nListen 127.0.0.1\nBasicAuth " << kProxyUser << " " << kProxyPassword
        << "\nConnectPort " << main_sshd().port() << "\nMaxClients 20\n";
    return ServerProcess({"tinyproxy", "-d", "-c", (folder.path() / "tinyproxy.conf").string()},
                         folder.path() / "tinyproxy.log");
  }();
  proxy.wait_for_port(port);
  return port;
}

void trust_all(TestKnownHosts& hosts, const SshdServer& server, const std::string& host) {
  // Key types the server lacks are skipped, so fingerprint() is asked only for keys that exist.
  for (const char* alg : {"ssh-ed25519", "ecdsa-sha2-nistp256", "ssh-rsa"})
    if (server.has_key(alg)) hosts.trust(host, server.port(), alg, server.fingerprint(alg));
}

std::shared_ptr<TestKnownHosts> trusting(const SshdServer& server) {
  auto hosts = std::make_shared<TestKnownHosts>();
  trust_all(*hosts, server);
  return hosts;
}

SftpConnectArgs password_args(const SshdServer& server) {
  SftpConnectArgs a;
  a.host = "127.0.0.1";
  a.port = server.port();
  a.user = "root";
  a.auth = SshAuth{SshAuth::Password{kSshPassword}};
  a.route = SshRoute{SshRoute::Direct{}};
  a.timeout = std::chrono::seconds(20);
  a.host_keys = trusting(server);
  return a;
}

SshdOptions sftp_server_options(std::string command) {
  SshdOptions o;
  o.host_keys = {"ed25519"};
  o.sftp_server = std::move(command);
  return o;
}

RemoteTemp::RemoteTemp() {
  std::random_device rd;
  path = "/tmp/zav-sftp-" + std::to_string(rd()) + std::to_string(rd());
  std::filesystem::create_directories(path);
}

RemoteTemp::~RemoteTemp() {
  // The error_code overload reports failure without throwing, which would end the program in a
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
}

}  // namespace zav::test

#if defined(__SANITIZE_ADDRESS__)
// libssh 0.10 keeps one buffer of an agent login (152 bytes, allocated inside libssh without any
// frame of ours) after the session is freed; the leak is the library's, not this program's.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:ssh_buffer_new\n";
}
#endif
