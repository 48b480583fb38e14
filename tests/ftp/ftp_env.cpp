/*
 * Builds the connection arguments and options from a running peer, and makes a test folder
 * directly on the local disk, without using the client under test.
 */
#include "tests/ftp/ftp_env.hpp"

#include <filesystem>
#include <random>

namespace zav::test {

FtpConnectArgs ftp_args(const FtpPeer& peer, std::string protocol, bool passive) {
  FtpConnectArgs a;
  a.host = peer.host;
  a.port = peer.port;
  a.user = peer.user;
  a.password = peer.password;
  a.passive = passive;
  a.protocol = from_text<Protocol>(protocol).value();
  a.timeout = std::chrono::seconds(20);
  return a;
}

ftp::FtpClientOptions trusting_options() {
  ftp::FtpClientOptions o;
  o.extra_ca_file = ftp_ca_file();
  return o;
}

Result<std::shared_ptr<ftp::FtpFs>> connect_ftp(TaskRunner& runner, FtpConnectArgs args,
                                                ftp::FtpClientOptions options) {
  return runner.run(ftp::FtpFs::connect(std::move(args), std::move(options)));
}

PeerTemp::PeerTemp(const FtpPeer& peer) {
  std::random_device rd;
  const std::string name = "zav-ftp-" + std::to_string(rd()) + std::to_string(rd());
  const std::string base = peer.root == "/" ? std::string("/tmp") : peer.root;
  local = base + "/" + name;
  // With the root "/" both names are equal, e.g. /tmp/zav-ftp-12. With a root of /srv/x the folder
  // is /srv/x/zav-ftp-12 here and /zav-ftp-12 to the peer.
  path = peer.root == "/" ? local : "/" + name;
  std::filesystem::create_directories(local);
}

PeerTemp::~PeerTemp() {
  // Taking an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(local, ec);
}

}  // namespace zav::test
