// The shared backend behaviours, run against WebDavFs on Apache (over https with a login) and on
// rclone's WebDAV server and on nginx.
#include "tests/support/fs_conformance.hpp"
#include "tests/webdav/webdav_env.hpp"

namespace zav::test {
namespace {

FsConformanceCase dav_case(std::string name, DavPeer (*peer)(), bool rclone) {
  FsConformanceCase c;
  c.name = std::move(name);
  c.make = [peer](Runtime& rt) {
    const DavPeer p = peer();
    FsUnderTest u;
    u.fs = dav_fs(p, rt.executor());
    u.root = fresh_folder(p, "conf");
    return u;
  };
  // rclone's server answers MKCOL on an existing folder with success and a MOVE of nothing with
  // 403, and keeps what a broken PUT delivered.
  c.mkdir_refuses_taken = c.missing_move_is_not_found = c.drops_broken_uploads = !rclone;
  return c;
}

DavPeer apache_tls() {
  return apache_peer("/davlogin", true);
}

INSTANTIATE_TEST_SUITE_P(WebDav, FsConformance,
                         ::testing::Values(dav_case("ApacheTls", &apache_tls, false),
                                           dav_case("Rclone", &rclone_peer, true),
                                           dav_case("Nginx", &nginx_peer, false)),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace zav::test
