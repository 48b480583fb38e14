// A real Apache httpd for the HTTP client's tests, started on first use on free ports of
// 127.0.0.1 and stopped when the binary exits. It serves, over plain HTTP and over HTTPS with a
// certificate from a test CA (and on a third port with a certificate for another host name):
//   /hello.txt           kHelloText
//   /empty.txt           no bytes
//   /latin1.txt          "caf\xe9" as text/plain; charset=iso-8859-1
//   /big.bin             a file of zeros, `big_size` bytes (sparse on disk)
//   /medium.bin          the same, `medium_size` bytes
//   /old                 302 to /hello.txt
//   /to-reflect          307 to /reflect (the same origin)
//   /to-plain            302 to http://127.0.0.1:<http_port>/hello.txt (from https: a downgrade)
//   /to-other-host       307 to http://localhost:<http_port>/reflect (another origin)
//   /private/hello.txt   behind Basic login kHttpUser/kHttpPassword
//   /reflect             the request body back, with the request's User-Agent, Authorization and
//                        X-Custom headers as X-Seen-Agent, X-Seen-Authorization, X-Seen-Custom
//   /dav/                a writable WebDAV folder (`dav_dir` on disk)
//   /davlogin/           the same folder behind Basic login kHttpUser/kHttpPassword
//   /davwhole/           the same folder, ranges ignored (every GET answers 200 and the whole file)
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zav::test {

inline constexpr std::string_view kHelloText = "hello from apache\n";
inline constexpr std::string_view kHttpUser = "courier";
inline constexpr std::string_view kHttpPassword = "web-s3cret";

struct ApacheServer {
  std::uint16_t http_port = 0;
  std::uint16_t https_port = 0;
  std::uint16_t https_other_name_port = 0;  // certificate for "other.invalid"
  std::filesystem::path ca_file;            // trust this to reach https_port
  std::filesystem::path dav_dir;
  std::filesystem::path access_log;  // one line per request: method, path, status
  std::uint64_t big_size = 0;
  std::uint64_t medium_size = 0;

  std::string http(std::string_view path) const;
  std::string https(std::string_view path) const;
};

// Starts the server at the first call; throws (with its log) when it cannot start.
const ApacheServer& apache_server();

}  // namespace zav::test
