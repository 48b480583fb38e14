// Real FTP peers for the tests of one binary, each started on first use on a free port of
// 127.0.0.1 (pyftpdlib on another loopback address on request) with its configuration made per run, and
// stopped when the binary exits:
//   vsftpd in three modes (plain; explicit TLS with TLS required for logins and data; implicit
//   TLS), LIST listings only, logging in root with kFtpPassword through PAM in a private mount
//   namespace (copies of the shadow file and of the PAM stack bound over the machine's own);
//   pyftpdlib (tests/support/ftp_peer.py), MLSD listings, optionally explicit TLS, with quirks
//   chosen per instance (see the script), on a fresh folder of its own as "/".
// Certificates come from one test CA (ftp_ca_file()) for the names 127.0.0.1 and localhost.
// Errors: a server that cannot start throws std::runtime_error with its log.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zav::test {

inline constexpr const char* kFtpUser = "root";
inline constexpr const char* kFtpPassword = "zav-ftp-secret-4";
inline constexpr const char* kPeerUser = "courier";
inline constexpr const char* kPeerPassword = "peer-secret-5";

enum class VsftpdMode { Plain, ExplicitTls, ImplicitTls };

struct FtpPeer {
  std::string host = "127.0.0.1";  // the loopback address it listens on
  std::uint16_t port = 0;
  std::string user, password;
  std::string root;  // the folder on this machine that the peer shows as "/" (pyftpdlib), else "/"
  std::string log;   // the server's log file
};

const std::string& ftp_ca_file();
const FtpPeer& vsftpd(VsftpdMode mode);
// One pyftpdlib per distinct (quirks, tls, host); `host` is another loopback address ("127.0.0.2",
// "::1") for tests that must tell the site's address from the proxy's or use IPv6.
const FtpPeer& pyftpd(const std::vector<std::string>& quirks = {}, bool tls = false,
                      const std::string& host = "127.0.0.1");

}  // namespace zav::test
