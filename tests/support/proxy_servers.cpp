/*
 * Builds, once per test binary, an echo target and five proxy processes that tunnel to it, and
 * hands out their ports. The first call to the accessor constructs a static object, whose
 * constructor picks ports, writes the configurations into its temp folder, launches the programs
 * and then waits for their ports. The five proxies are one unit: if one fails to come up, the
 * whole set is stopped and started again on new ports.
 */
#include "tests/support/proxy_servers.hpp"

#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "tests/support/server_process.hpp"
#include "tests/support/test_ca.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {
namespace {

// Truncates an existing file, so a repeated attempt replaces the old configuration. The stream
// closes on return, so the text is on disk before the server that reads it is launched.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// dante applies the first rule that matches, so the block line for the refused port must stay
// above the general pass line. Both interfaces are loopback, which is where the echo target
// listens. `method` is "none" or "username".
std::string dante_config(const std::filesystem::path& log, std::uint16_t port, std::uint16_t blocked,
                         std::string_view method) {
  return "logoutput: " + log.string() + "\n" + "internal: 127.0.0.1 port = " + std::to_string(port) + "\n" +
         "external: 127.0.0.1\n"
         "clientmethod: none\n"
         "socksmethod: " +
         std::string(method) +
         "\n"
         "user.privileged: root\n"
         "user.unprivileged: nobody\n"
         "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
         "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 port = " +
         std::to_string(blocked) +
         " }\n"
         "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Copies of the password files with the proxy's user added, for dante's "username" method, which
// checks logins against the system's users.
void write_login_files(const std::filesystem::path& dir) {
  // The password is stored as a salted SHA-512 crypt hash, the form a shadow entry takes.
  run_tool("openssl passwd -6 '" + std::string(kProxyPassword) + "'", dir / "hash");
  std::string hash = read_file(dir / "hash");
  // The hash goes into the middle of a shadow line, where a trailing newline would cut the entry
  // in two.
  while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
    hash.pop_back();
  // The system's own entries are kept in front, since dante still has to find the users its
  // configuration names, root and nobody.
  write_file(dir / "passwd", read_file("/etc/passwd") + std::string(kProxyUser) +
                                 ":x:64999:64999::/nonexistent:/usr/sbin/nologin\n");
  write_file(dir / "shadow",
             read_file("/etc/shadow") + std::string(kProxyUser) + ":" + hash + ":19000:0:99999:7:::\n");
}

// Naming one ConnectPort limits CONNECT to that port, so a tunnel to another port is refused by
// the proxy itself.
std::string tinyproxy_config(std::uint16_t port, std::uint16_t allowed) {
  return "Port " + std::to_string(port) +
         "\n"
         "Listen 127.0.0.1\n"
         "BasicAuth " +
         std::string(kProxyUser) + " " + std::string(kProxyPassword) +
         "\n"
         "ConnectPort " +
         std::to_string(allowed) +
         "\n"
         "MaxClients 50\n"
         "LogLevel Info\n";
}

struct Running {
  // Members are destroyed in reverse order: the proxies stop first, then the echo target, and the
  // folder with their configurations and logs goes last.
  TempDir dir;
  EchoServer echo;
  ProxyServers ports;
  std::unique_ptr<ServerProcess> socks_open, socks_login, dante, dante_login, tinyproxy;

  Running() {
    // Set outside the retried block: the echo server already listens and keeps its port through
    // every attempt.
    ports.echo_port = echo.port();
    start_on_free_ports([&] {
      socks_open.reset();  // an earlier attempt's server, if any, goes first
      socks_login.reset();
      dante.reset();
      dante_login.reset();
      tinyproxy.reset();
      // free_port closes its socket before returning, so this port is left without a listener. It
      // is chosen afresh with the others on each attempt.
      ports.closed_port = free_port();
      ports.socks_open = free_port();
      socks_open = std::make_unique<ServerProcess>(
          std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(ports.socks_open)},
          dir.path() / "microsocks-open.log");
      ports.socks_login = free_port();
      socks_login = std::make_unique<ServerProcess>(
          std::vector<std::string>{"microsocks", "-i", "127.0.0.1", "-p", std::to_string(ports.socks_login),
                                   "-u", std::string(kProxyUser), "-P", std::string(kProxyPassword)},
          dir.path() / "microsocks-login.log");
      ports.dante = free_port();
      ports.dante_blocked_port = free_port();
      write_file(dir.path() / "danted.conf",
                 dante_config(dir.path() / "danted.log", ports.dante, ports.dante_blocked_port, "none"));
      dante = std::make_unique<ServerProcess>(
          std::vector<std::string>{"danted", "-f", (dir.path() / "danted.conf").string(), "-p",
                                   (dir.path() / "danted.pid").string(), "-N", "1"},
          dir.path() / "danted.out");
      ports.dante_login = free_port();
      write_login_files(dir.path());
      // Both dante servers refuse the same port, so one blocked target serves the tests with and
      // without login.
      write_file(dir.path() / "danted-login.conf",
                 dante_config(dir.path() / "danted-login.log", ports.dante_login, ports.dante_blocked_port,
                              "username"));
      const std::string d = dir.str();
      // The bind mounts live in a mount namespace of this process, so the machine's own password
      // files stay untouched; this needs root. Each program replaces the one before it by exec, so
      // the pid that ServerProcess holds ends up being danted's. The copies must be written before
      // this, as a bind mount needs an existing source.
      dante_login = std::make_unique<ServerProcess>(
          std::vector<std::string>{"unshare", "-m", "sh", "-c",
                                   "mount --bind " + d + "/passwd /etc/passwd && mount --bind " + d +
                                       "/shadow /etc/shadow && exec danted -f " + d +
                                       "/danted-login.conf -p " + d + "/danted-login.pid -N 1"},
          dir.path() / "danted-login.out");
      ports.http_login = free_port();
      write_file(dir.path() / "tinyproxy.conf", tinyproxy_config(ports.http_login, ports.echo_port));
      tinyproxy = std::make_unique<ServerProcess>(
          std::vector<std::string>{"tinyproxy", "-d", "-c", (dir.path() / "tinyproxy.conf").string()},
          dir.path() / "tinyproxy.log");

      // The waits come after all five launches, so the start-up times overlap instead of adding
      // up. A throw from any of them sends the whole block round again.
      socks_open->wait_for_port(ports.socks_open);
      socks_login->wait_for_port(ports.socks_login);
      dante->wait_for_port(ports.dante);
      dante_login->wait_for_port(ports.dante_login);
      tinyproxy->wait_for_port(ports.http_login);
    });
    std::cerr << "proxies on 127.0.0.1: microsocks " << ports.socks_open << ", microsocks with login "
              << ports.socks_login << ", dante " << ports.dante << " (blocks port "
              << ports.dante_blocked_port << "), dante with login " << ports.dante_login << ", tinyproxy "
              << ports.http_login << "; echo target " << ports.echo_port << "; logs in " << dir.str() << "\n";
  }
};

}  // namespace

// Initialisation of the local static is thread-safe and happens once. If the constructor throws,
// the object counts as not built and the next call tries again.
const ProxyServers& proxy_servers() {
  static Running running;
  return running.ports;
}

}  // namespace zav::test
