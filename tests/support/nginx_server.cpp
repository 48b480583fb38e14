/*
 * Starts one nginx per test binary on first use. A configuration is written into a temporary
 * folder for a free port, the process is launched on it, and callers get the port and served
 * folder once the port answers.
 */
#include "tests/support/nginx_server.hpp"

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/server_process.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {
namespace {

std::string config(const std::filesystem::path& dir, const NginxServer& s) {
  const std::string d = dir.string();
  std::string c;
  c += "load_module /usr/lib/nginx/modules/ngx_http_dav_ext_module.so;\n";
  // In the foreground and without workers, nginx stays the very process that was launched, so
  // stopping that one stops the server.
  c += "daemon off;\nmaster_process off;\npid " + d + "/nginx.pid;\nerror_log " + d + "/error.log warn;\n";
  c += "events { worker_connections 512; }\n";
  // A body size of 0 turns the upload limit off.
  c += "http {\n  access_log off;\n  client_max_body_size 0;\n";
  for (auto temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
    c += "  " + std::string(temp) + "_temp_path " + d + "/tmp;\n";
  c += "  server {\n    listen 127.0.0.1:" + std::to_string(s.port) + ";\n    location / {\n      root " +
       s.dir.string() + ";\n";
  // With create_full_put_path off, a PUT into a missing folder fails instead of creating it.
  c += "      dav_methods PUT DELETE MKCOL COPY MOVE;\n      dav_ext_methods PROPFIND OPTIONS;\n";
  c += "      create_full_put_path off;\n      dav_access user:rw group:rw all:r;\n    }\n  }\n}\n";
  return c;
}

struct Running {
  // Members are destroyed in reverse order, so the server goes before the folder it uses.
  TempDir dir;
  NginxServer info;
  std::unique_ptr<ServerProcess> server;

  Running() {
    const auto& d = dir.path();
    info.dir = d / "served";
    std::filesystem::create_directories(info.dir);
    std::filesystem::create_directories(d / "tmp");
    // Root runs nginx's one process as root (master_process off): it reaches the served folder.
    start_on_free_ports([&] {
      server.reset();  // an earlier attempt's server, if any, goes first
      info.port = free_port();
      // Rewritten on each attempt, because the port changes.
      std::ofstream(d / "nginx.conf") << config(d, info);
      server = std::make_unique<ServerProcess>(
          std::vector<std::string>{"nginx", "-c", (d / "nginx.conf").string(), "-p", d.string()},
          d / "nginx.out");
      server->wait_for_port(info.port);
    });
    std::cerr << "nginx webdav on 127.0.0.1:" << info.port << ", files in " << info.dir << "\n";
  }
};

}  // namespace

const NginxServer& nginx_webdav_server() {
  // Built once, even with concurrent first calls; if the constructor throws, the next call tries
  // again.
  static Running running;
  return running.info;
}

}  // namespace zav::test
