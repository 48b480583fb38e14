// The WebDAV peers of this binary and how a test reaches them: Apache (anonymous /dav over http,
// /davlogin with Basic login over http and https, /davwhole that ignores ranges) and
// `rclone serve webdav` (Basic login at its root) and nginx (anonymous, at its root). Each test works in a
// fresh folder of its own.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/fs/webdav/webdav_fs.hpp"
#include "core/net/http_helpers.hpp"
#include "tests/support/apache_server.hpp"
#include "tests/support/nginx_server.hpp"
#include "tests/support/rclone_server.hpp"

namespace zav::test {

struct DavPeer {
  std::string name;
  std::string base_url;
  std::string user, password;
  std::string prefix;             // the served folder's path on the site ("/dav", or "" at the root)
  std::filesystem::path disk;     // the same folder on disk
  std::optional<std::string> ca;  // trusted for https
};

inline DavPeer apache_peer(std::string_view location = "/dav", bool tls = false) {
  const ApacheServer& s = apache_server();
  DavPeer p;
  p.name = "Apache";
  p.base_url = (tls ? "https://127.0.0.1:" + std::to_string(s.https_port)
                    : "http://127.0.0.1:" + std::to_string(s.http_port));
  if (location == "/davlogin") {
    p.user = std::string(kHttpUser);
    p.password = std::string(kHttpPassword);
  }
  p.prefix = std::string(location);
  p.disk = s.dav_dir;
  if (tls) p.ca = s.ca_file.string();
  return p;
}

inline DavPeer rclone_peer() {
  const RcloneServer& s = rclone_webdav_server();
  DavPeer p;
  p.name = "Rclone";
  p.base_url = "http://127.0.0.1:" + std::to_string(s.port);
  p.user = std::string(kRcloneUser);
  p.password = std::string(kRclonePassword);
  p.disk = s.dir;
  return p;
}

inline DavPeer nginx_peer() {
  const NginxServer& s = nginx_webdav_server();
  DavPeer p;
  p.name = "Nginx";
  p.base_url = "http://127.0.0.1:" + std::to_string(s.port);
  p.disk = s.dir;
  return p;
}

inline std::shared_ptr<webdav::WebDavFs> dav_fs(const DavPeer& p, asio::any_io_executor ex,
                                                std::optional<std::string> password = std::nullopt) {
  HttpClientOptions o = site_http_options(std::chrono::seconds(5));
  o.extra_ca_file = p.ca;
  auto client = HttpClient::create(std::move(ex), o);
  if (!client) throw std::runtime_error(client.error().message());
  return std::make_shared<webdav::WebDavFs>(
      WebDavConnectArgs{p.base_url, p.user, password.value_or(p.password), std::move(*client)});
}

// A new folder name, unique within the run.
inline std::string fresh_folder_name(std::string_view hint) {
  static std::atomic<int> n{0};
  return std::string(hint) + "-" + std::to_string(::getpid()) + "-" + std::to_string(++n);
}

// Makes a fresh folder on disk, writable by the server's workers; answers its site path.
inline std::string fresh_folder(const DavPeer& p, std::string_view hint) {
  const std::string name = fresh_folder_name(hint);
  std::filesystem::create_directories(p.disk / name);
  std::filesystem::permissions(p.disk / name, std::filesystem::perms::all);
  return p.prefix + "/" + name;
}

}  // namespace zav::test
