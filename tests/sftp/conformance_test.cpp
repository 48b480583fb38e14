// The shared backend behaviours, run against SftpFs on the main sshd.
#include "tests/support/fs_conformance.hpp"

#include "core/async/block_on.hpp"
#include "tests/sftp/sftp_env.hpp"

namespace zav::test {
namespace {

FsConformanceCase sftp_case() {
  FsConformanceCase c;
  c.name = "Sftp";
  c.make = [](Runtime& rt) {
    auto& server = main_sshd();
    auto fs = block_on(rt.executor(), sftp::SftpFs::connect(password_args(server)));
    if (!fs) throw std::runtime_error("cannot connect: " + fs.error().message());
    auto temp = std::make_shared<RemoteTemp>();
    FsUnderTest u;
    u.fs = *fs;
    u.root = temp->path;
    u.cleanup = [temp] {};
    return u;
  };
  c.list_page = 100;  // OpenSSH's server answers READDIR with at most 100 names
  return c;
}

INSTANTIATE_TEST_SUITE_P(Sftp, FsConformance, ::testing::Values(sftp_case()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zav::test
