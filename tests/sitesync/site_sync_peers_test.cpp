// Two computers keeping their sites in step through one site-list file on a real SFTP server
// (sshd), on WebDAV (Apache, whose MOVE refuses a taken name) and on the local disk: add on A,
// delete on B, edit on both with the passwords included.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/paths.hpp"
#include "core/secrets/secret_store.hpp"
#include "tests/commands/site_peers.hpp"
#include "tests/sitesync/computer.hpp"

namespace zav::test {
namespace {

enum class Peer { Sftp, Webdav, Local };

class SiteSyncPeers : public ::testing::TestWithParam<Peer> {
 protected:
  SiteSyncPeers() {
    if (GetParam() != Peer::Local)
      site_peer_.emplace(GetParam() == Peer::Sftp ? SiteKind::Sftp : SiteKind::Webdav);
    for (Computer* c : {&a_, &b_}) {
      if (GetParam() == Peer::Local) {
        c->use_local_disk();
        c->save(new_site("holder").profile(), 100);
      } else {
        Profile holder =
            site_peer_->profile("holder", GetParam() == Peer::Sftp ? sync_sshd().port() : 0, c->keyring());
        c->save(holder, 100);
        if (GetParam() == Peer::Sftp) {
          EXPECT_TRUE(c->store().trust_host_key(
              {"127.0.0.1", sync_sshd().port(), "ssh-ed25519", sync_sshd().fingerprint("ssh-ed25519"), 1}));
        }
      }
      c->configure("holder", site_path("nested/folder/sites.dat"));
      c->passphrase();
    }
  }
  std::string site_path(const std::string& rel) const {
    return site_peer_ ? site_peer_->site(rel) : (local_.path() / rel).string();
  }
  std::filesystem::path disk_path(const std::string& rel) const {
    return site_peer_ ? std::filesystem::path(site_peer_->disk(rel)) : local_.path() / rel;
  }
  // Only the file itself beside it: no staged or aside copy left behind.
  void expect_only_the_file() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(disk_path("nested/folder")))
      names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"sites.dat"});
  }
  desktop::SiteSyncReport sync(Computer& c) {
    auto r = c.sync(runner_);
    EXPECT_TRUE(r) << (r ? "" : r.error().debug());
    return r.value_or(desktop::SiteSyncReport{});
  }

  TaskRunner runner_;
  TempDir local_;
  std::optional<SitePeer> site_peer_;
  Computer a_, b_;
};

TEST_P(SiteSyncPeers, AddDeleteAndEditTravelBetweenTwoComputers) {
  const std::int64_t now = unix_now();
  a_.save(new_site("s1").name("Added on A").profile(), now - 100);

  // First run: the file is made, folders included, with every site of A.
  EXPECT_EQ(sync(a_), (desktop::SiteSyncReport{0, 0, 2, {}}));
  expect_only_the_file();
  EXPECT_EQ(sync(b_), (desktop::SiteSyncReport{1, 0, 2, {}}));
  EXPECT_EQ(b_.name_of("s1"), "Added on A");
  auto on_b = b_.store().list_profiles_with_times();
  ASSERT_TRUE(on_b);
  EXPECT_EQ(on_b->back().second, now - 100) << "saved with the file's time, not B's clock";

  // Deleted on B: gone on A after both synced.
  ASSERT_TRUE(b_.store().delete_profile_at("s1", now - 90));
  EXPECT_EQ(sync(b_), (desktop::SiteSyncReport{0, 0, 1, {}}));
  EXPECT_EQ(sync(a_), (desktop::SiteSyncReport{0, 1, 1, {}}));
  EXPECT_FALSE(a_.name_of("s1"));
  auto tombstones = a_.store().list_tombstones();
  ASSERT_TRUE(tombstones);
  EXPECT_EQ(*tombstones, (std::vector<Tombstone>{{"s1", now - 90}}));
  expect_only_the_file();

  // Edited on both with passwords included: the newer copy wins, with its secret.
  for (Computer* c : {&a_, &b_})
    c->configure("holder", site_path("nested/folder/sites.dat"), true);
  a_.save(new_site("s2").name("A's edit").profile(), now - 50);
  ASSERT_TRUE(a_.keyring().set(profile_secret_key("s2"), "secret-of-a"));
  b_.save(new_site("s2").name("B's edit").profile(), now - 40);
  ASSERT_TRUE(b_.keyring().set(profile_secret_key("s2"), "secret-of-b"));
  sync(a_);
  EXPECT_EQ(sync(b_).added_or_updated, 0u);
  EXPECT_EQ(sync(a_).added_or_updated, 1u);
  for (Computer* c : {&a_, &b_}) {
    EXPECT_EQ(c->name_of("s2"), "B's edit");
    EXPECT_EQ(c->keyring().get(profile_secret_key("s2")).value_or(std::nullopt),
              std::optional<std::string>("secret-of-b"));
  }
  expect_only_the_file();

  // The file holds what both see, and opens with the passphrase.
  std::ifstream in(disk_path("nested/folder/sites.dat"), std::ios::binary);
  Bytes file{std::istreambuf_iterator<char>(in), {}};
  auto bundle = decrypt_site_list(file, kSyncPassphrase);
  ASSERT_TRUE(bundle);
  ASSERT_EQ(bundle->profiles.size(), 2u);
  EXPECT_EQ(bundle->profiles[1].profile.name, "B's edit");
  EXPECT_EQ(bundle->deleted.count("s1"), 1u);
  EXPECT_EQ(bundle->secrets->at(profile_secret_key("s2")), "secret-of-b");
}

std::string peer_name(const ::testing::TestParamInfo<Peer>& info) {
  switch (info.param) {
    case Peer::Sftp:
      return "Sftp";
    case Peer::Webdav:
      return "Webdav";
    case Peer::Local:
      return "LocalDisk";
  }
  return "Unknown";
}
INSTANTIATE_TEST_SUITE_P(Peers, SiteSyncPeers, ::testing::Values(Peer::Sftp, Peer::Webdav, Peer::Local),
                         peer_name);

}  // namespace
}  // namespace zav::test
