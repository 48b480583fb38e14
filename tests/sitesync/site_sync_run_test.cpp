// One site-list run on the local disk: its refusals, what it leaves out and skips, the secrets,
// lastSync, runs one at a time, and the file never missing when it is replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/async/block_on.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/sitelist/site_list_remote.hpp"
#include "desktop/commands/settings.hpp"
#include "tests/sitesync/computer.hpp"
#include "tests/sitesync/no_replace_fs.hpp"
#include "tests/support/forwarding_fs.hpp"
#include "tests/support/site_builder.hpp"

namespace zav::test {
namespace {

// Runs real syncs against a file in a temporary folder and then looks at the store, the keyring,
// the settings and the decrypted file. The fixture gives one computer a site called holder, which
// the sync settings name as the place of the file, and a passphrase. Most tests craft the other
// computer's file with put_file(), run a sync and read the outcome back through file_bundle(). The
// tests for overlapping runs and for replacing the file use their own file systems in place of the
// plain local disk.
Bytes read_bytes(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}
void write_bytes(const std::filesystem::path& p, const Bytes& b) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement and a sync
  // started afterwards reads the complete file.
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

class SiteSyncRun : public ::testing::Test {
 protected:
  SiteSyncRun() {
    a_.use_local_disk();
    // Saved with time 100, which the tests rely on: a tombstone or copy with a later time would
    // win by time alone.
    a_.save(new_site("holder").profile(), 100);
    a_.configure("holder", file_.string());
    a_.passphrase();
  }
  // A file that does not open is recorded as a failure and gives an empty bundle, so the caller's
  // comparisons still run without touching a missing value.
  Bundle file_bundle(const std::string& passphrase = kSyncPassphrase) {
    auto b = decrypt_site_list(read_bytes(file_), passphrase);
    EXPECT_TRUE(b) << (b ? "" : b.error().debug());
    return b.value_or(Bundle{});
  }
  void put_file(const Bundle& b, const std::string& passphrase = kSyncPassphrase) {
    auto sealed = encrypt_site_list(b, passphrase);
    ASSERT_TRUE(sealed);
    write_bytes(file_, *sealed);
  }
  std::vector<std::string> ids_in_file() {
    std::vector<std::string> out;
    for (const auto& s : file_bundle().profiles)
      out.push_back(s.profile.id);
    return out;
  }
  // A keyring error and an absent key both come back as nullopt.
  std::optional<std::string> secret(Computer& c, const std::string& key) {
    return c.keyring().get(key).value_or(std::nullopt);
  }

  TaskRunner runner_;
  TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  std::filesystem::path file_ = dir_.path() / "sites.dat";
  Computer a_;
};

TEST_F(SiteSyncRun, RefusesToRunUnconfiguredOrWithoutPassphrase) {
  Computer fresh;
  fresh.use_local_disk();
  EXPECT_EQ(fresh.sync(runner_).error(), CoreError::invalid("site sync is not set up"));
  // Now configured but still without a passphrase, so the run gets past the first refusal and
  // meets the second.
  fresh.configure("holder", file_.string());
  EXPECT_EQ(fresh.sync(runner_).error(), CoreError::invalid("enter the sync passphrase first"));
  EXPECT_FALSE(std::filesystem::exists(file_));
}

TEST_F(SiteSyncRun, WrongPassphraseIsReportedAsSuchAndChangesNothing) {
  Bundle other;
  other.profiles.push_back({new_site("new").profile(), unix_now()});
  // Had the file been opened, this tombstone would be newer than holder's time of 100 and the
  // other entry would add a site. The checks below would therefore notice if any part of it were
  // applied.
  other.deleted = {{"holder", unix_now() + 100}};
  put_file(other, "someone-elses-passphrase");
  const Bytes before = read_bytes(file_);
  a_.save(new_site("mine").profile(), 200);

  auto r = a_.sync(runner_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            CoreError::auth("the site list could not be opened: wrong passphrase or damaged file"));
  // The error may reach the page, so it must not carry the passphrase.
  EXPECT_EQ(r.error().message().find(kSyncPassphrase), std::string::npos);
  EXPECT_FALSE(a_.name_of("new"));
  EXPECT_TRUE(a_.name_of("holder"));
  EXPECT_EQ(a_.store().list_tombstones()->size(), 0u);
  EXPECT_FALSE(a_.store().load_settings()->siteSync->lastSync);
  EXPECT_EQ(read_bytes(file_), before);
}

TEST_F(SiteSyncRun, DamagedFileIsTheSameRefusalAndForeignFilesTheirOwn) {
  put_file(Bundle{});
  Bytes damaged = read_bytes(file_);
  // Flipping a single bit is enough: the file no longer opens, and the message is the same as for
  // a wrong passphrase.
  damaged[40] ^= 0x10;
  write_bytes(file_, damaged);
  EXPECT_EQ(a_.sync(runner_).error().detail,
            "the site list could not be opened: wrong passphrase or damaged file");
  write_bytes(file_, Bytes(60, 'x'));
  // Content that is no site list at all gets a different kind of error, so the user is not sent
  // looking for another passphrase.
  EXPECT_EQ(a_.sync(runner_).error(), CoreError::integrity("the sync file is not a ZAV Courier site list"));
}

// Unlike the site list, a run never works from part of the sites: one that does not read stops it
// before anything is applied or written.
TEST_F(SiteSyncRun, AnUnreadableSiteRowFailsTheRun) {
  // Written by SQL because the data must be broken JSON, which saving a Profile would not produce.
  a_.store().with_connection([](db::Connection& c) {
    auto s = c.prepare(
        "INSERT INTO profiles(id, name, data, created_at, updated_at) VALUES ('bad', 'bad', '{', 1, 1)");
    ASSERT_TRUE(s && s->run());
  });
  auto r = a_.sync(runner_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, CoreError::Kind::Database);
  EXPECT_FALSE(std::filesystem::exists(file_));
  EXPECT_FALSE(a_.store().load_settings()->siteSync->lastSync);
}

// Three marks keep a site out: the managed flag, an id starting with "org:" and one starting with
// "device:". The tombstone of such a site stays out as well.
TEST_F(SiteSyncRun, OrganisationSitesStayOutBothWays) {
  Profile managed = new_site("m1").profile();
  managed.managed = true;
  a_.save(managed, 300);
  a_.save(new_site("org:dept").profile(), 300);
  a_.save(new_site("device:laptop").profile(), 300);
  ASSERT_TRUE(a_.store().delete_profile_at("org:old", 300));
  ASSERT_TRUE(a_.sync(runner_));
  EXPECT_EQ(ids_in_file(), (std::vector<std::string>{"holder"}));
  EXPECT_TRUE(file_bundle().deleted.empty());

  // From the file: none of the organisation's sites comes in, none of their tombstones goes out.
  Bundle crafted = file_bundle();
  Profile remote_managed = new_site("m2").profile();
  remote_managed.managed = true;
  crafted.profiles.push_back({remote_managed, 400});
  crafted.profiles.push_back({new_site("org:other").profile(), 400});
  crafted.profiles.push_back({new_site("device:phone").profile(), 400});
  // Newer than the local m1 with its time of 300, so by time alone it would replace the managed
  // site here.
  crafted.profiles.push_back({new_site("m1").name("not managed elsewhere").profile(), unix_now()});
  // Dated 1000 seconds ahead, these would beat the local copies from time 300, so only the rule
  // for organisation sites keeps those alive.
  crafted.deleted = {{"org:dept", unix_now() + 1000}, {"device:laptop", unix_now() + 1000}};
  crafted.secrets = SiteSecrets{{profile_secret_key("m1"), "the other computer's"}};
  put_file(crafted);
  // Passwords are included from here on, so that the run also has to keep the two credentials for
  // m1 apart.
  a_.configure("holder", file_.string(), true);
  ASSERT_TRUE(a_.keyring().set(profile_secret_key("m1"), "organisation credential"));
  auto r = a_.sync(runner_);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->added_or_updated, 0u);
  EXPECT_EQ(r->removed, 0u);
  EXPECT_FALSE(a_.name_of("m2"));
  EXPECT_FALSE(a_.name_of("org:other"));
  EXPECT_TRUE(a_.name_of("org:dept"));
  EXPECT_TRUE(a_.name_of("device:laptop"));
  EXPECT_EQ(a_.store().get_profile("m1"), managed) << "a managed site is never replaced from the file";
  EXPECT_EQ(ids_in_file(), (std::vector<std::string>{"holder", "m1"})) << "another computer's own m1 stays";
  EXPECT_TRUE(file_bundle().deleted.empty());
  // The file's secret for m1 passes through unchanged; the local credential neither replaces it
  // nor is replaced by it.
  EXPECT_EQ(file_bundle().secrets, (SiteSecrets{{profile_secret_key("m1"), "the other computer's"}}));
  EXPECT_EQ(secret(a_, profile_secret_key("m1")), "organisation credential");
}

TEST_F(SiteSyncRun, AnInvalidSiteIsSkippedWithAWarningAndTheRestGoesOn) {
  Bundle b;
  // The name is two blanks, which the profile check refuses as a missing name.
  Profile bad = new_site("bad").name("  ").profile();
  b.profiles.push_back({bad, 500});
  b.profiles.push_back({new_site("good").profile(), 500});
  put_file(b);
  auto r = a_.sync(runner_);
  ASSERT_TRUE(r) << r.error().debug();
  // Only the good site is counted; the skipped one appears in the warnings instead.
  EXPECT_EQ(r->added_or_updated, 1u);
  ASSERT_EQ(r->warnings.size(), 1u);
  EXPECT_EQ(r->warnings[0], "site \"  \" was skipped: invalid input: profile name is required");
  EXPECT_TRUE(a_.name_of("good"));
  EXPECT_FALSE(a_.name_of("bad"));
  // The other computers keep their copy: the file still carries it.
  EXPECT_EQ(ids_in_file(), (std::vector<std::string>{"bad", "good", "holder"}));
}

TEST_F(SiteSyncRun, TheSiteHoldingTheFileIsNeverDeletedHere) {
  // Recent enough not to have expired and newer than holder's time, so the deletion would normally
  // be carried out.
  const std::int64_t deleted_at = unix_now() - 10;
  Bundle b;
  b.deleted = {{"holder", deleted_at}};
  put_file(b);
  auto r = a_.sync(runner_);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->removed, 0u);
  EXPECT_TRUE(a_.name_of("holder"));
  EXPECT_TRUE(a_.store().list_tombstones()->empty());
  // The tombstone stays in the file with its time, so other computers can still act on it.
  EXPECT_EQ(file_bundle().deleted,
            (std::map<std::string, std::int64_t, std::less<>>{{"holder", deleted_at}}));
}

// Secrets are merged key by key, not site by site. holder has a jump secret only here and a proxy
// secret only in the file, and ends up with both on each side. For a key that both sides have, at
// equal site times, the local value wins. Entries for an unknown site or with a key that has no
// colon are dropped.
TEST_F(SiteSyncRun, SecretsWithPasswordsIncludedAndWithout) {
  a_.configure("holder", file_.string(), true);
  a_.save(new_site("both").profile(), 600);
  ASSERT_TRUE(a_.keyring().set(profile_secret_key("both"), "local-wins"));
  ASSERT_TRUE(a_.keyring().set(jump_secret_key("holder"), "jump-here"));
  Bundle b;
  b.profiles.push_back({new_site("both").profile(), 600});
  b.profiles.push_back({new_site("holder").profile(), 100});
  b.secrets = SiteSecrets{{profile_secret_key("both"), "file-loses"},
                          {proxy_secret_key("holder"), "only-in-file"},
                          {profile_secret_key("stranger"), "dropped"},
                          {"no-colon", "dropped"}};
  put_file(b);
  ASSERT_TRUE(a_.sync(runner_));
  EXPECT_EQ(secret(a_, proxy_secret_key("holder")), "only-in-file");
  EXPECT_EQ(secret(a_, profile_secret_key("both")), "local-wins");
  EXPECT_EQ(file_bundle().secrets, (SiteSecrets{{jump_secret_key("holder"), "jump-here"},
                                                {proxy_secret_key("holder"), "only-in-file"},
                                                {profile_secret_key("both"), "local-wins"}}));

  a_.configure("holder", file_.string(), false);
  ASSERT_TRUE(a_.sync(runner_));
  // With passwords switched off the rewritten file has no secrets member at all, though the file
  // before it had one.
  EXPECT_FALSE(file_bundle().secrets);
}

TEST_F(SiteSyncRun, LastSyncIsRecordedAndSurvivesAStaleSave) {
  const std::int64_t before = unix_now();
  // Loaded before the run, so this copy still has no lastSync.
  auto stale = a_.store().load_settings();
  ASSERT_TRUE(a_.sync(runner_));
  auto after = a_.store().load_settings();
  ASSERT_TRUE(after->siteSync->lastSync);
  EXPECT_GE(*after->siteSync->lastSync, before);

  // The page saves the copy it loaded before the run, with another setting changed.
  desktop::App app{desktop::AppParts{}};
  app.manage(a_.state());
  desktop::CommandContext ctx{"main", app};
  stale->notify = !stale->notify;
  ASSERT_TRUE(runner_.run(desktop::save_settings(ctx, {*stale})));
  auto saved = a_.store().load_settings();
  EXPECT_EQ(saved->notify, stale->notify);
  // The save must take lastSync from the store, otherwise the stale copy would erase the time of
  // the run.
  EXPECT_EQ(saved->siteSync->lastSync, after->siteSync->lastSync);

  // Turning the feature off is kept, whatever the stored lastSync.
  stale->siteSync.reset();
  ASSERT_TRUE(runner_.run(desktop::save_settings(ctx, {*stale})));
  EXPECT_FALSE(a_.store().load_settings()->siteSync);
}

// Counts the runs inside a connection at once.
class CountingFs final : public ForwardingFs {
 public:
  CountingFs(RemoteFsPtr inner, std::atomic<int>& inside) : ForwardingFs(std::move(inner)), inside_(inside) {}
  // Ends the span that the connect function below begins by adding one. A run that did not close
  // its connection would leave the count above zero.
  Task<Status> close() override {
    inside_.fetch_sub(1);
    co_return Status{};
  }

 private:
  std::atomic<int>& inside_;
};

TEST_F(SiteSyncRun, RunsGoOneAtATime) {
  std::atomic<int> inside{0}, most{0};
  auto parts = a_.parts();
  // This lambda is not a coroutine itself, so the counting happens as soon as connect is called.
  parts.connect = [&](std::string) -> Task<Result<RemoteFsPtr>> {
    int now = inside.fetch_add(1) + 1;
    int seen = most.load();
    // Raises the maximum to now unless another thread has stored an equal or larger value. A
    // failed exchange reloads seen: with now at 2 and seen at 1, the loop ends once either thread
    // has stored 2.
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    // The file system goes in as a parameter because the coroutine keeps its parameters. Captures
    // would belong to this temporary lambda, which is gone before the task runs.
    return [](RemoteFsPtr fs) -> Task<Result<RemoteFsPtr>> {
      co_return fs;
    }(std::make_shared<CountingFs>(LocalFs::make(), inside));
  };
  // All four runs are started before the first is waited for, so without a lock between them they
  // could be connected together.
  std::vector<std::future<Result<desktop::SiteSyncReport>>> runs;
  for (int i = 0; i < 4; ++i)
    runs.push_back(
        asio::co_spawn(runner_.runtime().executor(), desktop::run_site_sync(parts), asio::use_future));
  for (auto& r : runs)
    EXPECT_TRUE(r.get());
  EXPECT_EQ(most.load(), 1);
  EXPECT_EQ(inside.load(), 0);
}

TEST_F(SiteSyncRun, ReplacingWithoutAReplacingRenameNeverLeavesNoFile) {
  // This file system's rename refuses a taken name, so a replacement has to move the old file
  // aside first.
  auto fs = std::make_shared<NoReplaceFs>(LocalFs::make()->with_refusing_rename());
  const std::string path = file_.string();
  auto write = [&](Bytes b) { return runner_.run(write_site_list_bytes(*fs, path, std::move(b))); };
  // Turns a read error into nullopt as well, the same value as for no file.
  auto read = [&] { return runner_.run(read_site_list_bytes(*fs, path)).value_or(std::nullopt); };

  ASSERT_TRUE(write(Bytes{1, 2, 3}));
  // The first write found no file; this one has to replace it, and must leave neither the aside
  // copy nor the staged one behind.
  ASSERT_TRUE(write(Bytes{4, 5}));
  EXPECT_EQ(read_bytes(file_), (Bytes{4, 5}));
  EXPECT_FALSE(std::filesystem::exists(path + ".zavold"));
  EXPECT_FALSE(std::filesystem::exists(path + ".zavpart"));

  // The new file cannot go in: the old one is put back.
  fs->refuse_staged = true;
  EXPECT_FALSE(write(Bytes{6}));
  EXPECT_EQ(read_bytes(file_), (Bytes{4, 5}));

  // A run that stopped between its renames left only the aside copy: it is read, and kept until a
  // new file is in place.
  fs->refuse_staged = false;
  // Recreates by hand the state after the first rename and before the second.
  std::filesystem::rename(path, path + ".zavold");
  EXPECT_EQ(read(), std::optional<Bytes>(Bytes{4, 5}));
  ASSERT_TRUE(write(Bytes{7}));
  EXPECT_EQ(read_bytes(file_), (Bytes{7}));
  EXPECT_FALSE(std::filesystem::exists(path + ".zavold"));
  EXPECT_EQ(read(), std::optional<Bytes>(Bytes{7}));
  std::filesystem::remove(path);
  // With neither the file nor an aside copy there, the read yields no bytes, which a sync takes as
  // a first run.
  EXPECT_EQ(read(), std::optional<Bytes>());
}

}  // namespace
}  // namespace zav::test
