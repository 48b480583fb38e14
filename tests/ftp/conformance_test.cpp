// The shared backend behaviours, run against FtpFs on vsftpd: plain, and explicit TLS (every data
// connection under TLS, resuming the control connection's session).
#include "tests/support/fs_conformance.hpp"

#include "core/async/block_on.hpp"
#include "tests/ftp/ftp_env.hpp"

namespace zav::test {
namespace {

FsConformanceCase ftp_case(std::string name, VsftpdMode mode, std::string protocol) {
  FsConformanceCase c;
  c.name = std::move(name);
  c.make = [mode, protocol](Runtime& rt) {
    const FtpPeer& peer = vsftpd(mode);
    auto fs = block_on(rt.executor(), ftp::FtpFs::connect(ftp_args(peer, protocol), trusting_options()));
    if (!fs) throw std::runtime_error("cannot connect: " + fs.error().message());
    auto temp = std::make_shared<PeerTemp>(peer);
    FsUnderTest u;
    u.fs = *fs;
    u.root = temp->path;
    u.cleanup = [temp] {};
    return u;
  };
  return c;
}

INSTANTIATE_TEST_SUITE_P(Ftp, FsConformance,
                         ::testing::Values(ftp_case("Plain", VsftpdMode::Plain, "ftp"),
                                           ftp_case("ExplicitTls", VsftpdMode::ExplicitTls, "ftps")),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zav::test
