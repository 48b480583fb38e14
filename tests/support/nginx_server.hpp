// nginx with its WebDAV modules (the server users meet most), for the tests of one binary: an
// anonymous, writable WebDAV folder at "/" on a free port of 127.0.0.1, started on first use and
// stopped when the binary exits. It wants collections named with their trailing slash (MKCOL,
// MOVE and DELETE of a bare folder path fail). Throws (with its log) when it cannot start.
#pragma once

#include <cstdint>
#include <filesystem>

namespace zav::test {

struct NginxServer {
  std::uint16_t port = 0;
  std::filesystem::path dir;  // what the server serves at "/"
};

const NginxServer& nginx_webdav_server();

}  // namespace zav::test
