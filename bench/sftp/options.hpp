// The benchmark driver's command line: which way to move what, and how to reach the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace zav::bench {

struct Options {
  std::string direction;  // "upload" or "download"
  std::string host = "127.0.0.1";
  std::uint16_t port = 22;
  std::string user = "root";
  std::string key;                // private-key file, no passphrase
  std::string fingerprint;        // the server's host key, "SHA256:…"
  std::string local;              // file or folder on this computer
  std::string remote;             // file or folder on the server
  unsigned jobs = 1;              // transfers running at once against the server
  bool folder = false;            // the paths name folders ("--kind folder")
  std::string path = "engine";    // "engine": jobs in the queue; "backend": the SFTP backend alone
  std::string data_dir;           // the engine's store (a fresh folder)
  std::string protocol = "sftp";  // "sftp" (key-file login) or "ftp" (password login, bench/ftp)
  std::string password;           // the FTP login's
};

// Parsed from "--name value" pairs after the direction; none on a malformed line (the reason printed).
std::optional<Options> parse_options(int argc, char** argv);

}  // namespace zav::bench
