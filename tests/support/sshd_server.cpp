/*
 * Runs real SSH servers and an ssh-agent for the tests, along with the keys they share. Each
 * server class prepares its keys and files in its own folder, then starts its program on a fresh
 * port, up to five times, and throws with the log if none of the attempts works. OpenSSH and
 * dropbear run in a private mount namespace, where prepared folders cover the system's, while
 * ProFTPD is pointed at its own files by its configuration. The client keys are generated once per
 * binary, and the servers authorize them from there. Most of this needs root.
 */
#include "tests/support/sshd_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/support/server_process.hpp"

namespace zav::test {
namespace {

// The home sshd gives the user the tests run as (the passwd entry's, not $HOME, which tests change).
std::string login_home() {
  const passwd* pw = getpwuid(getuid());
  if (!pw || !pw->pw_dir) throw std::runtime_error("no passwd entry for the test user");
  return pw->pw_dir;
}

// The mode is set by chmod because the umask would otherwise shape it; scripts need 0755 to be
// run, private files 0600.
void write_file(const std::string& path, const std::string& text, mode_t mode = 0600) {
  std::ofstream out(path, std::ios::trunc);
  out << text;
  out.close();
  chmod(path.c_str(), mode);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Old files are removed first, because ssh-keygen asks before overwriting a key and nobody is
// there to answer. An empty passphrase leaves the key unencrypted.
void keygen(const std::string& type, const std::string& path, const std::string& passphrase) {
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".pub");
  std::vector<std::string> argv = {
      "/usr/bin/ssh-keygen", "-q", "-t", type, "-N", passphrase, "-C", "zav-test", "-f", path};
  // Position 4 is just behind the type, so the command reads "-t rsa -b 3072 -N …".
  if (type == "rsa") argv.insert(argv.begin() + 4, {"-b", "3072"});
  if (run_program(argv) != 0) throw std::runtime_error("ssh-keygen failed for " + path);
}

// "SHA256:…" of a public key file, as ssh-keygen prints it.
std::string fingerprint_of(const std::string& pub_path) {
  std::string out;
  run_program({"/usr/bin/ssh-keygen", "-l", "-E", "sha256", "-f", pub_path}, &out);
  auto start = out.find("SHA256:");
  if (start == std::string::npos) throw std::runtime_error("no fingerprint for " + pub_path);
  // The printed line looks like "256 SHA256:abc zav-test (ED25519)", from which "SHA256:abc" is
  // cut, up to the next space.
  return out.substr(start, out.find(' ', start) - start);
}

}  // namespace

// The fourth key, `unauthorized`, is left out, so servers using this list refuse it.
std::string SshTestKeys::authorized_keys() const {
  return read_file(ed25519 + ".pub") + read_file(rsa_pass + ".pub") + read_file(ecdsa + ".pub");
}

const SshTestKeys& SshTestKeys::get() {
  // Declared before the keys, whose paths point into it; both last until the binary exits.
  static TempDir folder;
  static SshTestKeys keys = [] {
    SshTestKeys k;
    k.dir = folder.str();
    k.ed25519 = k.dir + "/id_ed25519";
    k.rsa_pass = k.dir + "/id_rsa_pass";
    k.ecdsa = k.dir + "/id_ecdsa";
    k.unauthorized = k.dir + "/id_other";
    keygen("ed25519", k.ed25519, "");
    keygen("rsa", k.rsa_pass, kKeyPassphrase);
    keygen("ecdsa", k.ecdsa, "");
    keygen("ed25519", k.unauthorized, "");
    return k;
  }();
  return keys;
}

// The order matters: sshd_config names the host keys and authorized_keys, so these must exist
// before the start. sshd wants /run/sshd for its privilege separation; the result of mkdir is not
// looked at, since the folder may be there already.
SshdServer::SshdServer(SshdOptions options) : options_(std::move(options)) {
  mkdir("/run/sshd", 0755);
  make_host_keys();
  write_files();
  start();
}

SshdServer::~SshdServer() {
  process_.stop();
}

void SshdServer::make_host_keys() {
  // Maps ssh-keygen's type names to the algorithm names under which fingerprint() is asked. A host
  // key type outside these three makes at() throw.
  static const std::map<std::string, std::string> algorithm_of = {
      {"ed25519", "ssh-ed25519"}, {"ecdsa", "ecdsa-sha2-nistp256"}, {"rsa", "ssh-rsa"}};
  // On a restart with new keys the old fingerprints must not linger.
  fingerprints_.clear();
  for (const auto& type : options_.host_keys) {
    std::string path = dir() + "/host_" + type;
    keygen(type, path, "");
    fingerprints_[algorithm_of.at(type)] = fingerprint_of(path + ".pub");
  }
}

void SshdServer::write_files() {
  // The password is checked by a script of our own through pam_exec, not by pam_unix against a
  // copy of /etc/shadow bind-mounted over the machine's: a package install or a password change
  // on this machine replaces /etc/shadow by a rename, which silently lifts such a mount in every
  // namespace, and the server then refused the test password for the rest of the run.
  write_file(dir() + "/check_password",
             std::string("#!/bin/sh\n[ \"$(tr -d '\\000\\n')\" = \"") + kSshPassword + "\" ]\n", 0755);
  std::filesystem::create_directories(dir() + "/pam.d");
  std::string pam;
  // Without lines from the options, pam_exec hands the password to the script on standard input,
  // and the script's exit status decides. Lines given in the options replace this check entirely.
  if (options_.pam_auth.empty())
    pam = "auth required pam_exec.so expose_authtok quiet " + dir() +
          "/check_password\nauth optional pam_permit.so\n";
  for (const auto& l : options_.pam_auth)
    pam += l + "\n";
  // Account and session checks let everyone through, so the auth lines alone decide a login.
  pam += "account required pam_permit.so\nsession required pam_permit.so\n";
  // A folder of our own over /etc/pam.d: a folder is never replaced by a rename as a file is.
  write_file(dir() + "/pam.d/sshd", pam, 0644);

  std::filesystem::create_directories(home_dir());
  chmod(home_dir().c_str(), 0700);
  // An empty option means the shared test keys, not an empty list of authorized keys.
  write_file(dir() + "/authorized_keys", options_.authorized_keys.empty()
                                             ? SshTestKeys::get().authorized_keys()
                                             : options_.authorized_keys);
}

void SshdServer::start() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    // A port from an earlier start is kept on the first attempt, so after a restart clients meet
    // new host keys at the same address. Later attempts assume the port is taken and move to
    // another.
    if (port_ == 0 || attempt > 0) port_ = free_port();
    std::ostringstream cfg;
    cfg << "Port " << port_ << "\nListenAddress 127.0.0.1\nPidFile none\n";
    for (const auto& type : options_.host_keys)
      cfg << "HostKey " << dir() << "/host_" << type << "\n";
    // StrictModes is off so that sshd does not reject authorized_keys over the ownership or modes
    // of the folders above it. The raised limits let a test open many connections and offer many
    // keys without being cut off.
    cfg << "PermitRootLogin yes\nStrictModes no\nUsePAM yes\nKbdInteractiveAuthentication yes\n"
           "PasswordAuthentication "
        << (options_.password_method ? "yes" : "no")
        << "\nPubkeyAuthentication yes\n"
           "AuthorizedKeysFile "
        << dir() << "/authorized_keys\nLogLevel VERBOSE\nMaxStartups 200\nMaxSessions "
        << options_.max_sessions << "\n"
        << "MaxAuthTries 30\nPrintMotd no\nUseDNS no\nAllowTcpForwarding yes\n";
    if (options_.sftp) cfg << "Subsystem sftp " << options_.sftp_server << "\n";
    // sshd keeps the first value it reads for most keywords, so a line here can add a setting but
    // not change one written above, except inside a Match block.
    for (const auto& l : options_.extra_config)
      cfg << l << "\n";
    write_file(dir() + "/sshd_config", cfg.str(), 0600);

    // The private namespace hides the system's PAM folder and the user's real home from this sshd
    // alone. The final exec makes the process we hold sshd itself, so stopping it stops the server
    // and not just a shell.
    std::string script = "mount --bind " + dir() + "/pam.d /etc/pam.d && mount --bind " + home_dir() + " " +
                         login_home() + " && exec /usr/sbin/sshd -D -e -f " + dir() + "/sshd_config";
    process_ = ChildProcess({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script},
                            dir() + "/sshd.log");
    // The process must still be running after the wait; otherwise it is stopped and the next
    // attempt takes a new port.
    if (wait_for_port_of(process_.pid(), port_, 5000) && process_.running()) return;
    process_.stop();
  }
  throw std::runtime_error("sshd did not start: " + log());
}

// Throws std::out_of_range for an algorithm the server has no host key for.
std::string SshdServer::fingerprint(const std::string& algorithm) const {
  return fingerprints_.at(algorithm);
}

// Plays a server whose host key has changed: the key files are replaced under the same names while
// sshd is down, since it loads them at start.
void SshdServer::regenerate_host_keys_and_restart() {
  process_.stop();
  make_host_keys();
  start();
}

void SshdServer::stop() {
  process_.stop();
}

std::string SshdServer::log() const {
  return read_file(dir() + "/sshd.log");
}

DropbearServer::DropbearServer() {
  const std::string d = dir_.str();
  const std::string key = d + "/host_ed25519";
  if (run_program({"/usr/bin/dropbearkey", "-t", "ed25519", "-f", key}) != 0)
    throw std::runtime_error("dropbearkey failed");
  std::string pub;
  // dropbear keeps private keys in a format of its own, so the public half is taken from the
  // printed text: the line from "ssh-ed25519 " up to its newline. Written as a .pub file, it can
  // be read by ssh-keygen for the fingerprint.
  run_program({"/usr/bin/dropbearkey", "-y", "-f", key}, &pub);
  const auto at = pub.find("ssh-ed25519 ");
  if (at == std::string::npos) throw std::runtime_error("no public key from dropbearkey");
  write_file(d + "/host_ed25519.pub", pub.substr(at, pub.find('\n', at) - at) + "\n", 0644);
  fingerprint_ = fingerprint_of(d + "/host_ed25519.pub");
  std::filesystem::create_directories(d + "/home/.ssh");
  // dropbear ignores authorized_keys when the home or .ssh folder is writable by others, so the
  // modes are set explicitly.
  chmod((d + "/home").c_str(), 0700);
  chmod((d + "/home/.ssh").c_str(), 0700);
  write_file(d + "/home/.ssh/authorized_keys", SshTestKeys::get().authorized_keys(), 0600);
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    // dropbear looks for authorized_keys in the user's home, so the prepared one is bound over
    // /root inside the namespace. -F keeps it in the foreground, -E sends its messages to the log,
    // and -s turns password logins off.
    const std::string script =
        "mount --bind " + d +
        "/home /root && exec /usr/sbin/dropbear -F -E -s -p 127.0.0.1:" + std::to_string(port_) + " -r " +
        key + " -P " + d + "/dropbear.pid";
    process_ = ChildProcess({"/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c", script},
                            d + "/dropbear.log");
    if (wait_for_port_of(process_.pid(), port_, 5000) && process_.running()) return;
    process_.stop();
  }
  throw std::runtime_error("dropbear did not start: " + read_file(d + "/dropbear.log"));
}

DropbearServer::~DropbearServer() {
  process_.stop();
}

ProftpdSftpServer::ProftpdSftpServer() {
  // Unpacked by scripts/setup.sh (the package conflicts with vsftpd's).
  static const std::string kProftpd = "/var/cache/zav-test-peers/proftpd";
  if (!std::filesystem::exists(kProftpd + "/usr/sbin/proftpd"))
    throw std::runtime_error("ProFTPD is not unpacked in " + kProftpd + ": run scripts/setup.sh");
  const std::string d = dir_.str();
  // ProFTPD reads host keys in the PEM form only.
  if (run_program({"/usr/bin/ssh-keygen", "-q", "-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "", "-f",
                   d + "/host_rsa"}) != 0)
    throw std::runtime_error("ssh-keygen failed for the ProFTPD host key");
  fingerprint_ = fingerprint_of(d + "/host_rsa.pub");
  std::string rfc4716;
  // mod_sftp reads authorized keys in the RFC 4716 form, not in OpenSSH's one-line form, so the
  // public key is converted. Of the shared keys, this server accepts just the RSA one.
  if (run_program({"/usr/bin/ssh-keygen", "-e", "-f", SshTestKeys::get().rsa_pass + ".pub"}, &rfc4716) != 0)
    throw std::runtime_error("ssh-keygen -e failed");
  std::filesystem::create_directories(d + "/keys");
  // Named after the user, because %u in SFTPAuthorizedUserKeys expands to the login name.
  write_file(d + "/keys/" + user(), rfc4716, 0600);
  std::filesystem::create_directories(home());
  // The virtual user has root's uid (the tests run as root) and no password: keys only.
  write_file(d + "/passwd", std::string(user()) + ":*:0:0::" + home() + ":/bin/sh\n", 0600);
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = free_port();
    // Rewritten on every attempt, as it carries the port. AuthOrder names mod_auth_file alone, so
    // users come from the passwd file above and the system's accounts are not consulted.
    write_file(d + "/proftpd.conf",
               "ServerType standalone\nDefaultServer on\nDefaultAddress 127.0.0.1\nSocketBindTight on\n"
               "Port " +
                   std::to_string(port_) + "\nUser root\nGroup root\nPidFile " + d +
                   "/pid\n"
                   "ScoreboardFile " +
                   d +
                   "/scoreboard\nDelayTable none\nWtmpLog off\nUseReverseDNS off\n"
                   "RootLogin on\nRequireValidShell off\nAuthOrder mod_auth_file.c\nAuthUserFile " +
                   d +
                   "/passwd\n"
                   "ModulePath " +
                   kProftpd + "/usr/lib/proftpd\nLoadModule mod_sftp.c\nSFTPEngine on\nSFTPLog " + d +
                   "/sftp.log\nSFTPHostKey " + d +
                   "/host_rsa\nSFTPAuthMethods publickey\nSFTPAuthorizedUserKeys file:" + d + "/keys/%u\n",
               0600);
    process_ = ChildProcess({kProftpd + "/usr/sbin/proftpd", "-n", "-q", "-c", d + "/proftpd.conf"},
                            d + "/proftpd.log");
    if (wait_for_port_of(process_.pid(), port_, 5000) && process_.running()) return;
    process_.stop();
  }
  throw std::runtime_error("proftpd did not start: " + read_file(d + "/proftpd.log"));
}

ProftpdSftpServer::~ProftpdSftpServer() {
  process_.stop();
}

namespace {

bool agent_listens(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The path has to fit the fixed array with its closing zero, which the zeroed struct provides; a
  // longer one counts as not listening.
  if (path.size() >= sizeof(addr.sun_path)) return false;
  path.copy(addr.sun_path, path.size());
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

SshAgent::SshAgent(Confirm confirm) {
  socket_ = dir_.str() + "/agent.sock";
  // The askpass the agent asks before using a key added with confirmation.
  write_file(dir_.str() + "/askpass",
             confirm == Confirm::Refuse ? "#!/bin/sh\nexit 1\n" : "#!/bin/sh\nexec sleep 30\n", 0755);
  // SSH_ASKPASS_REQUIRE=force makes the agent run the askpass script without a terminal. In the
  // Refuse case it fails at once, which denies the use of the key; otherwise it leaves the
  // question open for 30 seconds.
  process_ = ChildProcess(
      {"/usr/bin/ssh-agent", "-D", "-a", socket_}, dir_.str() + "/agent.log",
      {{"SSH_ASKPASS", dir_.str() + "/askpass"}, {"SSH_ASKPASS_REQUIRE", "force"}, {"DISPLAY", ":0"}});
  // The socket's file appears when the agent binds it, a moment before it listens: wait until a
  // connection is taken, or an ssh-add in that moment is refused.
  for (int i = 0; i < 500 && !agent_listens(socket_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The loop ends on success or after 500 pauses of 10 ms, about five seconds; asking once more
  // tells the two apart.
  if (!agent_listens(socket_)) throw std::runtime_error("ssh-agent did not start");
}

SshAgent::~SshAgent() {
  // A paused process does not act on SIGTERM until it is continued, so a test may leave the agent
  // paused.
  resume();
  process_.stop();
}

// While stopped, the agent's socket still takes connections through the kernel's backlog, but
// requests get no answer until resume().
void SshAgent::pause() {
  kill(process_.pid(), SIGSTOP);
}

void SshAgent::resume() {
  kill(process_.pid(), SIGCONT);
}

// With `confirm`, the agent runs the askpass script each time the key is used, not when it is
// added.
void SshAgent::add_key(const std::string& path, bool confirm) {
  std::vector<std::string> argv = {"/usr/bin/ssh-add", "-q"};
  if (confirm) argv.push_back("-c");
  argv.push_back(path);
  if (run_program(argv, nullptr, {{"SSH_AUTH_SOCK", socket_}}) != 0)
    throw std::runtime_error("ssh-add failed for " + path);
}

void SshAgent::add_certificate_only(const std::string& key_path) {
  // Sign the key with a throw-away CA, load key and certificate, then drop the plain key.
  std::string ca = dir_.str() + "/ca";
  keygen("ed25519", ca, "");
  // Signing writes certkey-cert.pub next to the public key, so working on a copy keeps the shared
  // key folder unchanged.
  std::string copy = dir_.str() + "/certkey";
  std::filesystem::copy_file(key_path, copy, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::copy_file(key_path + ".pub", copy + ".pub",
                             std::filesystem::copy_options::overwrite_existing);
  // ssh-add refuses a private key file that others can read.
  chmod(copy.c_str(), 0600);
  // "-n root" makes the certificate valid for logins as root.
  if (run_program({"/usr/bin/ssh-keygen", "-q", "-s", ca, "-I", "zav", "-n", "root", copy + ".pub"}) != 0)
    throw std::runtime_error("ssh-keygen -s failed");
  std::map<std::string, std::string> env = {{"SSH_AUTH_SOCK", socket_}};
  // The first call loads the key and the certificate found beside it. In the second, -k restricts
  // the removal to the plain key, so the certificate stays behind in the agent.
  if (run_program({"/usr/bin/ssh-add", "-q", copy}, nullptr, env) != 0 ||
      run_program({"/usr/bin/ssh-add", "-q", "-k", "-d", copy + ".pub"}, nullptr, env) != 0)
    throw std::runtime_error("ssh-add of the certificate failed");
}

// Empties the agent but leaves it running, ready for other keys.
void SshAgent::remove_all() {
  run_program({"/usr/bin/ssh-add", "-D"}, nullptr, {{"SSH_AUTH_SOCK", socket_}});
}

// Clients connect without trouble and then wait for a greeting that does not come, which is what a
// timeout test needs. No thread is involved, and there is no accept call.
SilentServer::SilentServer() {
  fd_ = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0)
    throw std::runtime_error("silent server cannot listen");
  socklen_t len = sizeof addr;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // The kernel completes the TCP handshake from the backlog; nobody ever reads or writes.
}

SilentServer::~SilentServer() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace zav::test
