/*
 * Prepares a temporary directory with web files, certificates, a password file and a generated
 * httpd.conf, then runs apache2 on it in the foreground. The Running constructor does this in
 * order, since the configuration refers to files and ports that must be settled first, and it
 * returns once the three ports accept connections. A function-local static in apache_server()
 * holds the single instance, so its callers share one server and its files.
 */
#include "tests/support/apache_server.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <memory>

#include "tests/support/server_process.hpp"
#include "tests/support/test_ca.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {
namespace {

constexpr std::uint64_t kBigSize = 1ull << 30;
constexpr std::uint64_t kMediumSize = 16ull << 20;
// Base names only: config() expands "dav_fs" to the module dav_fs_module in the file
// mod_dav_fs.so.
constexpr std::string_view kModules[] = {
    "mpm_event", "authz_core", "authn_core", "authn_file", "auth_basic",    "authz_user", "alias",
    "mime",      "dav",        "dav_fs",     "ssl",        "socache_shmcb", "reflector",  "headers",
};

// Reads the ports from `s`, so they must be chosen before the call. The paths the server writes to
// all lie under `dir`, which keeps servers of parallel test binaries apart.
std::string config(const std::filesystem::path& dir, const ApacheServer& s, const ServerCert& good,
                   const ServerCert& other) {
  const std::string d = dir.string();
  std::string c;
  c += "ServerRoot " + d + "\nServerName 127.0.0.1\nPidFile " + d + "/httpd.pid\n";
  c += "DefaultRuntimeDir " + d + "/run\nMutex file:" + d + "/run default\n";
  c += "ErrorLog " + d + "/error.log\nLogLevel warn\n";
  c += "LogFormat \"%m %U %>s\" zav\nCustomLog " + d + "/access.log zav\n";
  for (auto m : kModules)
    c += "LoadModule " + std::string(m) + "_module /usr/lib/apache2/modules/mod_" + std::string(m) + ".so\n";
  c += "User nobody\nGroup nogroup\n";
  c += "Listen 127.0.0.1:" + std::to_string(s.http_port) + "\n";
  c += "Listen 127.0.0.1:" + std::to_string(s.https_port) + "\n";
  c += "Listen 127.0.0.1:" + std::to_string(s.https_other_name_port) + "\n";
  c += "KeepAlive On\nLimitRequestBody 0\nTimeout 30\nTypesConfig /etc/mime.types\n";
  c += "SSLSessionCache shmcb:" + d + "/run/ssl_cache(512000)\n";
  c += "DAVLockDB " + d + "/run/davlock\n";
  c += "DocumentRoot " + d + "/www\n";
  c += "<Directory />\n  Require all granted\n  AllowOverride None\n</Directory>\n";
  c += "<Files latin1.txt>\n  ForceType \"text/plain; charset=iso-8859-1\"\n</Files>\n";
  c += "Redirect 302 /old /hello.txt\n";
  // A 307 makes the client repeat the method and body, so a POST arrives at the reflector intact;
  // after a 302 many clients switch to GET.
  c += "Redirect 307 /to-reflect /reflect\n";
  c += "Redirect 302 /to-plain http://127.0.0.1:" + std::to_string(s.http_port) + "/hello.txt\n";
  c += "Redirect 307 /to-other-host http://localhost:" + std::to_string(s.http_port) + "/reflect\n";
  c += "<Location /private>\n  AuthType Basic\n  AuthName zav\n  AuthBasicProvider file\n  AuthUserFile " +
       d + "/htpasswd\n  Require valid-user\n</Location>\n";
  c += "<Location /reflect>\n  SetHandler reflector\n  ReflectorHeader User-Agent X-Seen-Agent\n"
       "  ReflectorHeader Authorization X-Seen-Authorization\n  ReflectorHeader X-Custom X-Seen-Custom\n"
       "</Location>\n";
  c += "Alias /dav " + d + "/dav\n<Location /dav>\n  DAV On\n</Location>\n";
  // Apache matches Alias and Location prefixes by whole path segments, so the /dav rules don't
  // cover /davlogin or /davwhole, and each needs its own DAV On.
  c += "Alias /davlogin " + d +
       "/dav\n<Location /davlogin>\n  DAV On\n  AuthType Basic\n  AuthName zav\n"
       "  AuthBasicProvider file\n  AuthUserFile " +
       d + "/htpasswd\n  Require valid-user\n</Location>\n";
  c += "Alias /davwhole " + d +
       "/dav\n<Location /davwhole>\n  DAV On\n  RequestHeader unset Range\n</Location>\n";
  // The hosts are told apart by port alone. The plain HTTP port matches neither and is answered by
  // the main server.
  auto vhost = [&](std::uint16_t port, const ServerCert& cert) {
    return "<VirtualHost 127.0.0.1:" + std::to_string(port) + ">\n  SSLEngine on\n  SSLCertificateFile " +
           cert.cert.string() + "\n  SSLCertificateKeyFile " + cert.key.string() + "\n</VirtualHost>\n";
  };
  c += vhost(s.https_port, good);
  c += vhost(s.https_other_name_port, other);
  return c;
}

// Members are destroyed in reverse order, so `httpd` goes first, while the directory it works in
// still exists. Keep it declared after `dir`.
struct Running {
  TempDir dir;
  ApacheServer info;
  std::unique_ptr<ServerProcess> httpd;

  Running() {
    const auto& d = dir.path();
    // The server's workers run as nobody: they must reach the files and write the DAV folder.
    ::chmod(d.c_str(), 0755);
    for (auto sub : {"www", "www/private", "dav", "run"})
      std::filesystem::create_directories(d / sub);
    ::chmod((d / "dav").c_str(), 0777);
    ::chmod((d / "run").c_str(), 0777);
    std::ofstream(d / "www/hello.txt") << kHelloText;
    std::ofstream(d / "www/empty.txt").flush();
    std::ofstream(d / "www/private/hello.txt") << kHelloText;
    // 0xE9 is é in ISO-8859-1 and not valid UTF-8 by itself, so a client has to honour the charset
    // to read it.
    std::ofstream(d / "www/latin1.txt") << "caf\xe9";
    for (auto [name, size] : {std::pair{"big.bin", kBigSize}, std::pair{"medium.bin", kMediumSize}}) {
      { std::ofstream touch(d / "www" / name); }
      // resize_file needs an existing file, hence the stream opened and closed in its own scope
      // above. The added bytes read as zeros.
      std::filesystem::resize_file(d / "www" / name, size);
    }

    TestCa ca(d);
    const ServerCert good = ca.issue("server", {"localhost", "127.0.0.1"});
    const ServerCert other = ca.issue("other", {"other.invalid"});
    run_tool("htpasswd -bc " + (d / "htpasswd").string() + " " + std::string(kHttpUser) + " " +
                 std::string(kHttpPassword),
             d / "htpasswd.log");
    for (auto f : {"server.key", "other.key"})
      ::chmod((d / f).c_str(), 0644);

    info.ca_file = ca.cert();
    info.dav_dir = d / "dav";
    info.access_log = d / "access.log";
    info.big_size = kBigSize;
    info.medium_size = kMediumSize;
    // The function may run more than once; each attempt takes new ports and rewrites the
    // configuration, so `info` describes the last one.
    start_on_free_ports([&] {
      httpd.reset();  // an earlier attempt's server, if any, goes first
      info.http_port = free_port();
      info.https_port = free_port();
      info.https_other_name_port = free_port();
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before apache2 reads it.
      std::ofstream(d / "httpd.conf") << config(d, info, good, other);
      httpd = std::make_unique<ServerProcess>(
          std::vector<std::string>{"apache2", "-f", (d / "httpd.conf").string(), "-DFOREGROUND"},
          d / "httpd.out");
      httpd->wait_for_port(info.http_port);
      httpd->wait_for_port(info.https_port);
      httpd->wait_for_port(info.https_other_name_port);
    });
    std::cerr << "apache on 127.0.0.1: http " << info.http_port << ", https " << info.https_port
              << ", https for another name " << info.https_other_name_port << "; files in " << dir.str()
              << "\n";
  }
};

}  // namespace

std::string ApacheServer::http(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(http_port) + std::string(path);
}
std::string ApacheServer::https(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(https_port) + std::string(path);
}

const ApacheServer& apache_server() {
  // Initialised once even with concurrent callers. If the constructor throws, the next call tries
  // again.
  static Running running;
  return running.info;
}

}  // namespace zav::test
