/*
 * Checks the values derived from plain job, profile and settings structs: the name shown for a
 * job, the keys that name its servers, its destination and its connection, and the fields a new
 * job starts with. No engine, store or fixture is involved, so each case fills a struct, calls one
 * function and compares the answer. The key tests mostly compare one key with another, because
 * what counts is which inputs share a key and which do not.
 */
#include "core/engine/job_keys.hpp"
#include "core/engine/new_job.hpp"
#include "tests/support/site_builder.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <set>

namespace zav {
namespace {

TEST(JobKeys, DisplayName) {
  // Both slash kinds separate parts, and trailing ones are dropped first: "a/b" followed by two
  // backslashes gives "b". A path that is only a separator stays as it is, so the root still has a
  // name.
  const std::pair<const char*, const char*> cases[] = {{"C:\\Users\\me\\report.pdf", "report.pdf"},
                                                       {"/srv/data/", "data"},
                                                       {"/", "/"},
                                                       {"", ""},
                                                       {"plain", "plain"},
                                                       {"a/b\\\\", "b"}};
  for (auto [path, name] : cases) {
    TransferJob j;
    j.direction = Direction::Download;
    j.remote_path = path;
    EXPECT_EQ(job_display_name(j), name) << path;
  }
  // An upload is named after its local path and a download after its remote one; the two paths end
  // differently here so that a mix-up shows.
  TransferJob up;
  up.direction = Direction::Upload;
  up.local_path = "/home/me/up.txt";
  up.remote_path = "/r/other.txt";
  EXPECT_EQ(job_display_name(up), "up.txt");
}

TEST(JobKeys, ServerKeysAndDestination) {
  // For a copy, remote_path is the source on profile_id and local_path is the target on
  // dest_profile_id, although that target is on no local disk.
  TransferJob copy;
  copy.direction = Direction::Copy;
  copy.profile_id = "X";
  copy.dest_profile_id = "Y";
  copy.remote_path = "/a";
  copy.local_path = "/b";
  EXPECT_EQ(server_keys(copy), (std::vector<std::string>{"X", "Y"}));

  TransferJob up = copy;
  up.direction = Direction::Upload;
  up.dest_profile_id.reset();
  up.local_path = "/b";
  up.remote_path = "/b";
  TransferJob copy_to_x = copy;
  copy_to_x.dest_profile_id = "X";
  // An upload to X:/b and a copy that writes X:/b write the same file.
  EXPECT_EQ(destination_key(up), destination_key(copy_to_x));
  TransferJob down = up;
  down.direction = Direction::Download;
  EXPECT_NE(destination_key(up), destination_key(down));  // this computer's /b is another file
  // A folder job writes no single file, so its key is empty even with the paths unchanged.
  up.is_dir = true;
  EXPECT_EQ(destination_key(up), "");
}

TEST(JobKeys, ConnectionKey) {
  Profile p = test::new_site("").protocol(Protocol::FtpsImplicit).host("Files.Example");
  EXPECT_EQ(connection_key(p), "FtpsImplicit|Files.Example|990|me|None");
  p.passive_mode = false;
  EXPECT_EQ(connection_key(p), "FtpsImplicit|Files.Example|990|me|Some(false)");
  // Only the protocol and the passive setting change from here, so the port stays 990; the passive
  // setting is part of the key for this protocol too.
  p.protocol = Protocol::Webdavs;
  p.passive_mode = true;
  EXPECT_EQ(connection_key(p), "Webdavs|Files.Example|990|me|Some(true)");
}

// An edited site must not reuse a connection made the old way: every field that changes how the
// connection is made changes the key.
TEST(JobKeys, ConnectionKeyCoversEverySettingOfTheConnection) {
  const Profile base = test::new_site("").host("h.example").port(22).user("me");
  const std::function<void(Profile&)> edits[] = {
      [](Profile& p) { p.auth = AuthMode::key_file("/keys/a"); },
      [](Profile& p) { p.auth = AuthMode::agent(); },
      [](Profile& p) {
        p.proxy = ProxyConfig{ProxyKind::Socks5, "127.0.0.1", 1080, std::nullopt};
      },
      [](Profile& p) {
        p.proxy = ProxyConfig{ProxyKind::Http, "127.0.0.1", 1080, std::nullopt};
      },
      [](Profile& p) {
        p.proxy = ProxyConfig{ProxyKind::Socks5, "127.0.0.1", 1081, "u"};
      },
      [](Profile& p) {
        p.jump = JumpHost{"j.example", 22, "me", AuthMode::password()};
      },
      [](Profile& p) {
        p.jump = JumpHost{"j.example", 22, "me", AuthMode::key_file("/keys/j")};
      },
      [](Profile& p) { p.region = "eu-west-1"; },
      [](Profile& p) { p.managed = true; },
  };
  // The set holds the base key and every key met so far, so an edit must differ from all earlier
  // edits as well as from the base. A Socks5 and an Http proxy on the same host and port, for
  // example, need two keys.
  std::set<std::string> keys{connection_key(base)};
  for (const auto& edit : edits) {
    Profile p = base;
    edit(p);
    EXPECT_TRUE(keys.insert(connection_key(p)).second) << "an edit kept an earlier key";
  }
  // The first edit also used a key file, so this passes only if the path itself is in the key.
  Profile key_b = base;
  key_b.auth = AuthMode::key_file("/keys/b");
  EXPECT_TRUE(keys.insert(connection_key(key_b)).second) << "another key file";
  Profile cosmetic = base;  // what does not touch the connection keeps the pooled one
  cosmetic.name = "renamed";
  cosmetic.notes = "n";
  cosmetic.favorite = true;
  EXPECT_EQ(connection_key(cosmetic), connection_key(base));
}

TEST(NewJob, TakesDefaultsFromSettingsOrParent) {
  Settings s;
  s.verifyByDefault = true;
  s.defaultConflictPolicy = ConflictPolicy::Rename;
  s.maxAttempts = 7;
  NewTransfer r;
  r.direction = Direction::Upload;
  r.profile_id = "site";
  r.local_path = "/l";
  r.remote_path = "/r";
  // Equal input and equal time must still give two ids.
  const TransferJob a = new_job(s, r, nullptr, 100);
  const TransferJob b = new_job(s, r, nullptr, 100);
  EXPECT_NE(a.id, b.id);
  EXPECT_TRUE(std::regex_match(
      a.id, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  EXPECT_EQ(a.priority, 0);
  EXPECT_TRUE(a.verify);
  EXPECT_EQ(a.conflict_policy, ConflictPolicy::Rename);
  EXPECT_EQ(a.max_attempts, 7u);
  EXPECT_EQ(a.state, JobState::Queued);
  EXPECT_FALSE(a.bytes_total.has_value());
  EXPECT_EQ(a.created_at, 100);
  EXPECT_EQ(a.updated_at, 100);
  EXPECT_EQ(a.version, 0);

  // The parent differs from the settings in each of these fields, so the child's values show which
  // source was used.
  TransferJob parent = a;
  parent.priority = 9;
  parent.verify = false;
  parent.conflict_policy = ConflictPolicy::Skip;
  parent.max_attempts = 2;
  r.size = 42;
  const TransferJob child = new_job(s, r, &parent, 200);
  EXPECT_EQ(child.parent_id, parent.id);
  EXPECT_EQ(child.priority, 9);
  EXPECT_FALSE(child.verify);
  EXPECT_EQ(child.conflict_policy, ConflictPolicy::Skip);
  EXPECT_EQ(child.max_attempts, 7u);  // from the settings, not the parent
  EXPECT_EQ(child.bytes_total, 42u);

  // Values set in the request win over the parent: priority is -3 rather than 9, and a negative
  // one is kept.
  r.priority = -3;
  r.verify = true;
  r.conflict_policy = ConflictPolicy::Overwrite;
  const TransferJob own = new_job(s, r, &parent, 200);
  EXPECT_EQ(own.priority, -3);
  EXPECT_TRUE(own.verify);
  EXPECT_EQ(own.conflict_policy, ConflictPolicy::Overwrite);
}

}  // namespace
}  // namespace zav
