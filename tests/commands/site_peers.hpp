// The kinds of site the remote commands are tested on, so one test runs as a table over them:
// SFTP on the binary's sshd and FTP on a plain vsftpd (both log in as root and name this
// machine's paths as they are), and WebDAV on Apache's /davlogin (Basic login; served from a folder
// of its own by the user nobody, so what a test puts there is opened up for that user).
// Each test gets a fresh folder; `site(rel)` is its name on the site, `disk(rel)` on this machine.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/store/profile.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/apache_server.hpp"
#include "tests/support/ftp_servers.hpp"
#include "tests/support/site_builder.hpp"

namespace zav::test {

enum class SiteKind { Sftp, Ftp, Webdav };

inline std::string site_kind_name(SiteKind kind) {
  switch (kind) {
    case SiteKind::Sftp:
      return "Sftp";
    case SiteKind::Ftp:
      return "Ftp";
    case SiteKind::Webdav:
      return "Webdav";
  }
  return "Unknown";
}

class SitePeer {
 public:
  explicit SitePeer(SiteKind kind) : kind_(kind) {
    if (kind_ == SiteKind::Webdav) {
      dav_name_ = "cmd-" + std::to_string(::getpid()) + "-" + std::to_string(next_number());
      disk_root_ = apache_server().dav_dir / dav_name_;
      std::filesystem::create_directories(disk_root_);
      site_root_ = "/davlogin/" + dav_name_;
    } else {
      disk_root_ = temp_.path();
      site_root_ = temp_.str();
    }
    open_up();
  }
  ~SitePeer() {
    if (kind_ == SiteKind::Webdav) {
      std::error_code ignored;
      std::filesystem::remove_all(disk_root_, ignored);
    }
  }

  SiteKind kind() const { return kind_; }
  std::string site(const std::string& rel = "") const {
    return rel.empty() ? site_root_ : site_root_ + "/" + rel;
  }
  std::string disk(const std::string& rel = "") const {
    return rel.empty() ? disk_root_.string() : (disk_root_ / rel).string();
  }
  // A file or folders put on the site from this machine, usable by the server's user.
  void write(const std::string& rel, const std::string& text) const {
    write_text(disk(rel), text);
    open_up();
  }
  void mkdirs(const std::string& rel) const {
    std::filesystem::create_directories(disk(rel));
    open_up();
  }

  // A saved site whose start folder is this test's folder; its password is in `keyring`.
  Profile profile(const std::string& id, std::uint16_t sftp_port, SecretStore& keyring) const {
    auto site = test::new_site(id).host("127.0.0.1").remote_path(site_root_);
    switch (kind_) {
      case SiteKind::Sftp:
        site.protocol(Protocol::Sftp).port(sftp_port).user("root");
        EXPECT_TRUE(keyring.set(profile_secret_key(id), kSshPassword));
        break;
      case SiteKind::Ftp:
        site.protocol(Protocol::Ftp).port(vsftpd(VsftpdMode::Plain).port).user(kFtpUser);
        EXPECT_TRUE(keyring.set(profile_secret_key(id), kFtpPassword));
        break;
      case SiteKind::Webdav:
        site.protocol(Protocol::Webdav).port(apache_server().http_port).user(std::string(kHttpUser));
        EXPECT_TRUE(keyring.set(profile_secret_key(id), std::string(kHttpPassword)));
        break;
    }
    return site;
  }

 private:
  static int next_number() {
    static int n = 0;
    return ++n;
  }
  // Apache's user may change anything below the folder.
  void open_up() const {
    if (kind_ != SiteKind::Webdav) return;
    ::chmod(disk_root_.c_str(), 0777);
    for (const auto& e : std::filesystem::recursive_directory_iterator(disk_root_))
      ::chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
  }

  SiteKind kind_;
  TempDir temp_;
  std::string dav_name_;
  std::filesystem::path disk_root_;
  std::string site_root_;
};

// A command fixture with one site of the test's kind.
class SiteCommandTest : public CommandFixture, public ::testing::WithParamInterface<SiteKind> {
 protected:
  // Saves the site (keeping deleted files for `keep_days`) and connects to it; the session id.
  std::string session(std::uint32_t keep_days = 0, const std::string& id = "s") {
    Profile p = peer_.profile(id, sshd().port(), *keyring_);
    p.keep_deleted_days = keep_days;
    EXPECT_TRUE(state_->store->save_profile(p, 1));
    if (GetParam() == SiteKind::Sftp) {
      EXPECT_TRUE(state_->store->trust_host_key(
          {"127.0.0.1", sshd().port(), "ssh-ed25519", sshd().fingerprint("ssh-ed25519"), 1}));
    }
    return open_session(id);
  }
  webview::Reply run(const std::string& command, const std::string& id, const std::string& rest = "") {
    return call(command, R"({"sessionId":")" + id + "\"" + (rest.empty() ? "" : "," + rest) + "}");
  }
  std::string at(const std::string& rel) const { return peer_.site(rel); }
  std::string disk(const std::string& rel) const { return peer_.disk(rel); }

  SitePeer peer_{GetParam()};
};

inline std::string site_kind_test_name(const ::testing::TestParamInfo<SiteKind>& info) {
  return site_kind_name(info.param);
}

#define ZAV_SITE_KINDS(suite)                                                                                \
  INSTANTIATE_TEST_SUITE_P(Sites, suite, ::testing::Values(SiteKind::Sftp, SiteKind::Ftp, SiteKind::Webdav), \
                           site_kind_test_name)

}  // namespace zav::test
