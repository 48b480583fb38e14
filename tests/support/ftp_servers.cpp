/*
 * Launches FTP servers as child processes and hands out references to their connection details.
 * Each start function writes its settings into a temporary folder, then tries up to five free
 * ports until the child answers on one. Running servers sit in static maps keyed by what was asked
 * for, so a repeated request gets the server already running. One mutex guards both maps and stays
 * locked during a start, so concurrent callers wait instead of launching a second copy. TLS
 * servers share one certificate, made when first needed.
 */
#include "tests/support/ftp_servers.hpp"

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include "tests/support/child_process.hpp"
#include "tests/support/server_process.hpp"
#include "tests/support/test_ca.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {
namespace {

// The chmod comes after the close, so the file ends with exactly `mode`, whatever the umask gave
// it at creation.
void write_file(const std::string& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  ::chmod(path.c_str(), mode);
}

// A file that cannot be opened yields an empty string, so the start functions can still throw
// their error when no log was written.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Shared {
  // Declared before the CA that works in it, so the folder is built first and destroyed last.
  TempDir dir;
  std::unique_ptr<TestCa> ca;
  ServerCert cert;
  Shared() {
    ca = std::make_unique<TestCa>(dir.path());
    cert = ca->issue("ftp-server", {"127.0.0.1", "localhost"});
  }
};

Shared& shared() {
  static Shared s;
  return s;
}

struct Running {
  FtpPeer peer;
  TempDir dir;
  // Declared last so that it is destroyed first, before the folder holding the server's
  // configuration and log.
  ChildProcess process;
};

std::string password_hash(const char* password) {
  std::string out;
  run_program({"/usr/bin/openssl", "passwd", "-6", password}, &out);
  // The hash goes into the middle of a shadow line, where a trailing newline would cut the entry
  // in two.
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  if (out.empty()) throw std::runtime_error("openssl passwd failed");
  return out;
}

std::unique_ptr<Running> start_vsftpd(VsftpdMode mode) {
  auto r = std::make_unique<Running>();
  const std::string dir = r->dir.str();
  std::ifstream shadow("/etc/shadow");
  std::string line, shadow_text;
  // Every account but root is copied; the test is for a prefix with its colon, so a name such as
  // "rooter" stays.
  while (std::getline(shadow, line))
    if (line.rfind("root:", 0) != 0) shadow_text += line + "\n";
  shadow_text += "root:" + password_hash(kFtpPassword) + ":19000:0:99999:7:::\n";
  write_file(dir + "/shadow", shadow_text, 0640);
  // Only the password is checked; the account and session steps pass unconditionally.
  write_file(dir + "/pam",
             "auth required pam_unix.so\naccount required pam_permit.so\nsession required pam_permit.so\n",
             0644);
  r->peer.user = kFtpUser;
  r->peer.password = kFtpPassword;
  r->peer.root = "/";
  r->peer.log = dir + "/vsftpd.log";
  // A port found free may be taken before the server binds it, so each attempt picks a new one and
  // rewrites the configuration around it.
  for (int attempt = 0; attempt < 5; ++attempt) {
    r->peer.port = free_port();
    std::ostringstream cfg;
    cfg << "listen=YES\nlisten_ipv6=NO\nlisten_address=127.0.0.1\nlisten_port=" << r->peer.port
        << "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
           "pam_service_name=vsftpd\nseccomp_sandbox=NO\nisolate_network=NO\nisolate=NO\n"
           "connect_from_port_20=NO\nport_enable=YES\npasv_enable=YES\npasv_promiscuous=NO\n"
           "port_promiscuous=NO\nmax_clients=0\nmax_per_ip=0\nuse_localtime=NO\ndirmessage_enable=NO\n"
           "xferlog_enable=YES\nlog_ftp_protocol=YES\nxferlog_std_format=NO\nvsftpd_log_file="
        << r->peer.log << "\nsecure_chroot_dir=/var/run/vsftpd/empty\nidle_session_timeout=600\n"
        << "data_connection_timeout=300\nhide_ids=NO\n";
    if (mode != VsftpdMode::Plain) {
      cfg << "ssl_enable=YES\nrsa_cert_file=" << shared().cert.cert.string()
          << "\nrsa_private_key_file=" << shared().cert.key.string()
          << "\nallow_anon_ssl=NO\nforce_local_data_ssl=YES\nforce_local_logins_ssl=YES\nssl_tlsv1=YES\n"
             "ssl_sslv2=NO\nssl_sslv3=NO\nrequire_ssl_reuse=YES\nssl_ciphers=HIGH\ndebug_ssl=YES\n";
      if (mode == VsftpdMode::ImplicitTls) cfg << "implicit_ssl=YES\n";
    }
    write_file(dir + "/vsftpd.conf", cfg.str(), 0600);
    // The && chain keeps vsftpd from starting if either bind mount fails. unshare and then sh
    // replace themselves by exec, so the child's pid ends up being vsftpd's own, which the port
    // check below relies on.
    const std::string script = "mount --bind " + dir + "/shadow /etc/shadow && mount --bind " + dir +
                               "/pam /etc/pam.d/vsftpd && exec /usr/sbin/vsftpd " + dir + "/vsftpd.conf";
    r->process = ChildProcess({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script},
                              dir + "/vsftpd.out");
    if (wait_for_port_of(r->process.pid(), r->peer.port, 5000) && r->process.running()) return r;
    r->process.stop();
  }
  throw std::runtime_error("vsftpd did not start: " + read_file(dir + "/vsftpd.out"));
}

std::unique_ptr<Running> start_pyftpd(const std::vector<std::string>& quirks, bool tls,
                                      const std::string& host) {
  auto r = std::make_unique<Running>();
  r->peer.host = host;
  const std::string dir = r->dir.str();
  r->peer.user = kPeerUser;
  r->peer.password = kPeerPassword;
  r->peer.root = dir + "/root";
  r->peer.log = dir + "/peer.log";
  std::filesystem::create_directories(r->peer.root);
  for (int attempt = 0; attempt < 5; ++attempt) {
    r->peer.port = free_port();
    std::vector<std::string> argv = {
        "/usr/bin/python3", std::string(ZAV_SOURCE_DIR) + "/tests/support/ftp_peer.py",
        "--port",           std::to_string(r->peer.port),
        "--host",           host,
        "--root",           r->peer.root,
        "--user",           kPeerUser,
        "--password",       kPeerPassword};
    if (tls) {
      argv.insert(argv.end(), {"--cert", shared().cert.cert.string(), "--key", shared().cert.key.string()});
    }
    // Each quirk gets its own flag: {"a", "b"} becomes --quirk a --quirk b.
    for (const auto& q : quirks)
      argv.insert(argv.end(), {"--quirk", q});
    r->process = ChildProcess(argv, r->peer.log);
    if (wait_for_port_of(r->process.pid(), r->peer.port, 10000, host.c_str()) && r->process.running())
      return r;
    r->process.stop();
  }
  throw std::runtime_error("pyftpdlib did not start: " + read_file(r->peer.log));
}

std::mutex& servers_mutex() {
  static std::mutex m;
  return m;
}

}  // namespace

const std::string& ftp_ca_file() {
  static const std::string path = shared().ca->cert().string();
  return path;
}

const FtpPeer& vsftpd(VsftpdMode mode) {
  static std::map<VsftpdMode, std::unique_ptr<Running>> running;
  std::lock_guard lock(servers_mutex());
  // If the start throws, the slot stays null and the next call tries again. Map entries are not
  // removed, so the returned reference holds until exit.
  auto& slot = running[mode];
  if (!slot) slot = start_vsftpd(mode);
  return slot->peer;
}

const FtpPeer& pyftpd(const std::vector<std::string>& quirks, bool tls, const std::string& host) {
  static std::map<std::tuple<std::vector<std::string>, bool, std::string>, std::unique_ptr<Running>> running;
  std::lock_guard lock(servers_mutex());
  // The order of quirks is part of the key: {"a", "b"} and {"b", "a"} start two servers.
  auto& slot = running[{quirks, tls, host}];
  if (!slot) slot = start_pyftpd(quirks, tls, host);
  return slot->peer;
}

}  // namespace zav::test
