// The shared backend behaviours, run against WebDavFs on Apache (over https with a login) and on
// rclone's WebDAV server.
#include "tests/support/fs_conformance.hpp"
#include "tests/webdav/webdav_env.hpp"

namespace zav::test {
namespace {

FsConformanceCase dav_case(std::string name, DavPeer (*peer)(), bool mkdir_refuses_taken) {
  FsConformanceCase c;
  c.name = std::move(name);
  c.make = [peer](Runtime& rt) {
    const DavPeer p = peer();
    FsUnderTest u;
    u.fs = dav_fs(p, rt.executor());
    u.root = fresh_folder(p, "conf");
    return u;
  };
  // MOVE is sent with "Overwrite: F".
  c.rename_replaces_files = false;
  // DELETE of a collection takes its members with it (RFC 4918).
  c.remove_dir_needs_empty = false;
  c.mkdir_refuses_taken = mkdir_refuses_taken;
  return c;
}

DavPeer apache_tls() {
  return apache_peer("/davlogin", true);
}

INSTANTIATE_TEST_SUITE_P(WebDav, FsConformance,
                         // rclone answers MKCOL on an existing folder with success.
                         ::testing::Values(dav_case("ApacheTls", &apache_tls, true),
                                           dav_case("Rclone", &rclone_peer, false)),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zav::test
