#include "tests/support/proxy_servers.hpp"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "tests/support/server_process.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {
namespace {

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

std::string dante_config(const std::filesystem::path& dir, std::uint16_t port, std::uint16_t blocked) {
  return "logoutput: " + (dir / "danted.log").string() + "\n" +
         "internal: 127.0.0.1 port = " + std::to_string(port) + "\n" +
         "external: 127.0.0.1\n"
         "clientmethod: none\n"
         "socksmethod: none\n"
         "user.privileged: root\n"
         "user.unprivileged: nobody\n"
         "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
         "socks block { from: 0.0.0.0/0 to: 0.0.0.0/0 port = " +
         std::to_string(blocked) +
         " }\n"
         "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n";
}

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
  TempDir dir;
  EchoServer echo;
  ProxyServers ports;
  std::unique_ptr<ServerProcess> socks_open, socks_login, dante, tinyproxy;

  Running() {
    ports.echo_port = echo.port();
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
    write_file(dir.path() / "danted.conf", dante_config(dir.path(), ports.dante, ports.dante_blocked_port));
    dante = std::make_unique<ServerProcess>(
        std::vector<std::string>{"danted", "-f", (dir.path() / "danted.conf").string(), "-p",
                                 (dir.path() / "danted.pid").string(), "-N", "1"},
        dir.path() / "danted.out");
    ports.http_login = free_port();
    write_file(dir.path() / "tinyproxy.conf", tinyproxy_config(ports.http_login, ports.echo_port));
    tinyproxy = std::make_unique<ServerProcess>(
        std::vector<std::string>{"tinyproxy", "-d", "-c", (dir.path() / "tinyproxy.conf").string()},
        dir.path() / "tinyproxy.log");

    socks_open->wait_for_port(ports.socks_open);
    socks_login->wait_for_port(ports.socks_login);
    dante->wait_for_port(ports.dante);
    tinyproxy->wait_for_port(ports.http_login);
    std::cerr << "proxies on 127.0.0.1: microsocks " << ports.socks_open << ", microsocks with login "
              << ports.socks_login << ", dante " << ports.dante << " (blocks port "
              << ports.dante_blocked_port << "), tinyproxy " << ports.http_login << "; echo target "
              << ports.echo_port << "; logs in " << dir.str() << "\n";
  }
};

}  // namespace

const ProxyServers& proxy_servers() {
  static Running running;
  return running.ports;
}

}  // namespace zav::test
