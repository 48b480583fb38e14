// An https server for the updater's tests: python3's http.server behind TLS with a certificate
// from a test CA, serving the files of a folder of its own (update_server.py says how /cut/ and
// /nolength/ answer). One per test binary, started on first use on a free port of 127.0.0.1.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace zav::test {

struct UpdateServer {
  std::uint16_t port = 0;
  std::filesystem::path root;     // put the files to serve here
  std::filesystem::path ca_file;  // trust this to reach the server

  std::string url(std::string_view path) const;
  // How many requests for exactly this path the server has answered so far.
  int requests(std::string_view path) const;
};

const UpdateServer& update_server();

}  // namespace zav::test
