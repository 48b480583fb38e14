// Site commands through the command table: saving with its secrets, listing, deleting with a
// tombstone, export, import and duplicate, against a real store.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/json.hpp"
#include "core/json/store_records.hpp"
#include "core/secrets/secret_store.hpp"
#include "tests/commands/command_fixture.hpp"

namespace zav::test {
namespace {

// The spaces around host and username are there for the trimming checks. Nothing is escaped, so an
// id must be plain text, and `extra` has to begin with its own comma because it goes straight
// after the auth object.
std::string site_json(std::string id, std::string auth = R"({"type":"password"})", std::string extra = "") {
  return R"({"id":")" + id +
         R"(","name":"Box","protocol":"sftp","host":"  h.test ","port":22,)"
         R"("username":" u ","auth":)" +
         auth + extra + "}";
}

// `rest` lands beside `profile` inside `req`, not inside the profile, and must begin with a comma
// when it is not empty.
std::string save_args(const std::string& site, const std::string& rest = "") {
  return R"({"req":{"profile":)" + site + rest + "}}";
}

class SiteCommands : public CommandFixture {
 protected:
  // Uses EXPECT because a gtest ASSERT cannot be used in a function that returns a value. After a
  // failure the caller gets a default Profile and the test runs on, with the reply text in the
  // log.
  Profile saved(const webview::Reply& r) {
    EXPECT_TRUE(r.ok) << r.json;
    auto p = json::read<Profile>(r.json);
    EXPECT_TRUE(p) << r.json;
    return p ? *p : Profile{};
  }
  // A keyring read that fails and a key that has no entry both come back as nullopt.
  std::optional<std::string> stored(const std::string& key) {
    return keyring_->get(key).value_or(std::nullopt);
  }
};

TEST_F(SiteCommands, SaveGivesIdsTrimsAndRefusesOrganisationIds) {
  // An id of blanks counts as none and is replaced by a new one of 36 characters. An id with other
  // text in it is kept exactly, spaces included, as " a1 " shows, while host and username are
  // trimmed.
  auto fresh = saved(call("save_profile", save_args(site_json("   "))));
  EXPECT_EQ(fresh.id.size(), 36u);
  EXPECT_EQ(fresh.host, "h.test");
  EXPECT_EQ(fresh.username, "u");
  EXPECT_EQ(saved(call("save_profile", save_args(site_json(" a1 ")))).id, " a1 ");
  // The caller cannot mark a site as managed: the flag is sent as true and comes back false.
  EXPECT_FALSE(
      saved(call("save_profile", save_args(site_json("m", R"({"type":"ask"})", R"(,"managed":true)"))))
          .managed);

  for (const char* id : {"org:dept-1", "device:pc"}) {
    auto r = call("save_profile", save_args(site_json(id)));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.json.find("INVALID_INPUT"), std::string::npos) << r.json;
  }
  auto bad =
      call("save_profile", save_args(R"({"id":"x","name":"n","protocol":"sftp","host":"h","port":22})"));
  // The missing field is found while the arguments are read, so the reply is a bare JSON string
  // and not an object with a code such as INVALID_INPUT.
  EXPECT_EQ(bad, (webview::Reply{
                     false, "\"invalid args `req` for command `save_profile`: missing field `username`\""}));
  // The first "22" in the text is the port, so this saves port 0. The two `site_json("p")` calls
  // build equal strings, which is why the position found in one fits the other.
  auto invalid = call("save_profile", save_args(site_json("p").replace(site_json("p").find("22"), 2, "0")));
  EXPECT_FALSE(invalid.ok);
  EXPECT_FALSE(state_->store->get_profile("p"));
}

// The steps build on each other: each save starts from the secrets the one before it left behind,
// so their order matters.
TEST_F(SiteCommands, SecretsFollowRememberAndTheLoginMethod) {
  const auto key = profile_secret_key("s");
  saved(call("save_profile", save_args(site_json("s"), R"(,"secret":"pw1","remember":true)")));
  EXPECT_EQ(stored(key), "pw1");
  // The fragment pins the field order too: `has_secret` must directly follow `versions_path` and
  // be the last field of its object.
  EXPECT_NE(call("list_profiles").json.find(R"("versions_path":null,"has_secret":true})"), std::string::npos);

  // An empty secret and a null one both mean "no new secret", so saving other fields of a site
  // must not wipe the stored pw1.
  saved(call("save_profile", save_args(site_json("s"), R"(,"secret":"","remember":true)")));
  saved(call("save_profile", save_args(site_json("s"), R"(,"secret":null)")));
  EXPECT_EQ(stored(key), "pw1");

  // With remember off the new secret lives only in the session store. The old keyring entry has to
  // go, or pw1 would outlive the password that replaced it, and `has_secret` turns false because
  // it does not count the session copy.
  saved(call("save_profile", save_args(site_json("s"), R"(,"secret":"pw2","remember":false)")));
  EXPECT_EQ(stored(key), std::nullopt);
  EXPECT_EQ(state_->secrets->session_get(key), "pw2");
  EXPECT_NE(call("list_profiles").json.find(R"("has_secret":false})"), std::string::npos);

  // Storing a secret replaces the one remembered for this run.
  saved(call("save_profile", save_args(site_json("s"), R"(,"secret":"pw3","remember":true)")));
  EXPECT_EQ(stored(key), "pw3");
  EXPECT_EQ(state_->secrets->session_get(key), std::nullopt);

  // Proxy and jump secrets follow remember too.
  const std::string parts = R"(,"proxy":{"kind":"socks5","host":"px","port":1080,"username":"pu"},)"
                            R"("jump":{"host":"j","port":22,"username":"ju","auth":{"type":"password"}})";
  // The proxy has a user and the jump host logs in by password, so both secrets are needed here
  // and each is kept under a key of its own.
  saved(call("save_profile", save_args(site_json("s", R"({"type":"password"})", parts),
                                       R"(,"proxy_secret":"pp","jump_secret":"jp","remember":false)")));
  EXPECT_EQ(stored(proxy_secret_key("s")), std::nullopt);
  EXPECT_EQ(state_->secrets->session_get(proxy_secret_key("s")), "pp");
  saved(call("save_profile", save_args(site_json("s", R"({"type":"password"})", parts),
                                       R"(,"proxy_secret":"pp","jump_secret":"jp","remember":true)")));
  EXPECT_EQ(stored(proxy_secret_key("s")), "pp");
  EXPECT_EQ(stored(jump_secret_key("s")), "jp");

  // A login that needs no secret, a proxy without a user and a jump host by agent drop theirs.
  const std::string agent_parts = R"(,"proxy":{"kind":"socks5","host":"px","port":1080},)"
                                  R"("jump":{"host":"j","port":22,"username":"ju","auth":{"type":"agent"}})";
  // No secret is sent at all, yet the entries go. The proxy and jump entries were seen in the
  // keyring just above, so it is this change of login method that removes them.
  saved(call("save_profile", save_args(site_json("s", R"({"type":"agent"})", agent_parts))));
  EXPECT_EQ(stored(key), std::nullopt);
  EXPECT_EQ(stored(proxy_secret_key("s")), std::nullopt);
  EXPECT_EQ(stored(jump_secret_key("s")), std::nullopt);
}

TEST_F(SiteCommands, DeleteRemovesSecretsAndLeavesATombstone) {
  EXPECT_EQ(call("delete_profile", R"({"id":"nope"})").ok, false);
  saved(call("save_profile", save_args(site_json("d"), R"(,"secret":"pw","remember":true)")));
  // The site now has a secret in both places, the keyring and the session store, and the delete
  // must clear both.
  state_->secrets->remember(profile_secret_key("d"), "typed");
  EXPECT_EQ(call("delete_profile", R"({"id":"d"})"), (webview::Reply{true, "null"}));
  EXPECT_FALSE(state_->store->get_profile("d"));
  EXPECT_EQ(stored(profile_secret_key("d")), std::nullopt);
  EXPECT_EQ(state_->secrets->session_get(profile_secret_key("d")), std::nullopt);
  // Deleting is not idempotent: once the site is gone, the same id is refused with PATH_NOT_FOUND.
  auto again = call("delete_profile", R"({"id":"d"})");
  EXPECT_FALSE(again.ok);
  EXPECT_NE(again.json.find("PATH_NOT_FOUND"), std::string::npos) << again.json;
}

TEST_F(SiteCommands, ExportImportAndDuplicate) {
  saved(call("save_profile", save_args(site_json("one"), R"(,"secret":"pw","remember":true)")));
  saved(call("save_profile", save_args(site_json("two", R"({"type":"key_file","path":"/k"})"))));
  auto file = dir_.path() / "sites.json";
  EXPECT_EQ(call("export_profiles", R"({"path":")" + file.string() + R"("})"), (webview::Reply{true, "2"}));
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Pins the start of the file byte for byte: two-space indentation, the format name before the
  // profiles, and `auth` as the first key of a site.
  EXPECT_TRUE(text.starts_with(
      "{\n  \"format\": \"zav-courier-profiles\",\n  \"profiles\": [\n    {\n      \"auth\""));
  // Site "one" has the stored secret pw, which must not reach the file. The plain search works
  // because no other text in the export, "password" included, contains those two letters in a row.
  EXPECT_EQ(text.find("pw"), std::string::npos);

  // Both sites are still in the store, so the import must add them under other ids and not
  // overwrite by id: 2 + 2 gives the 4 counted below.
  EXPECT_EQ(call("import_profiles", R"({"path":")" + file.string() + R"("})"), (webview::Reply{true, "2"}));
  auto all = state_->store->list_profiles();
  ASSERT_TRUE(all);
  EXPECT_EQ(all->size(), 4u);
  for (const auto& p : *all)
    EXPECT_FALSE(p.managed);

  // The source has a stored password, but the copy starts without one under its new id.
  auto copy = saved(call("duplicate_profile", R"({"id":"one"})"));
  EXPECT_EQ(copy.name, "Box (copy)");
  EXPECT_NE(copy.id, "one");
  EXPECT_EQ(stored(profile_secret_key(copy.id)), std::nullopt);
  EXPECT_FALSE(call("duplicate_profile", R"({"id":"missing"})").ok);

  // A site the checks refuse is left out; the others are stored.
  auto mixed = dir_.path() / "mixed.json";
  // Strips the padding `site_json` adds (9 characters for the host, 3 for the user), so that the
  // empty key path of "b" is the only thing that sets one site apart. The reply counts the sites
  // stored, 2 of 3.
  auto clean = [](std::string site) {
    site.replace(site.find("  h.test "), 9, "h.test");
    return site.replace(site.find(" u "), 3, "u");
  };
  std::ofstream(mixed) << "[" << clean(site_json("a")) << ","
                       << clean(site_json("b", R"({"type":"key_file","path":""})")) << ","
                       << clean(site_json("c")) << "]";
  EXPECT_EQ(call("import_profiles", R"({"path":")" + mixed.string() + R"("})"), (webview::Reply{true, "2"}));
}

TEST_F(SiteCommands, ImportAndExportRefuseBadPathsAndFiles) {
  auto big = dir_.path() / "big.json";
  // One byte over 10 MiB, the smallest size that breaks such a limit. It is all spaces, so the
  // refusal has to come from the size and not from the content.
  std::ofstream(big) << std::string(10 * 1024 * 1024 + 1, ' ');
  auto bad_utf8 = dir_.path() / "bad.json";
  // The byte 0xff cannot occur in valid UTF-8, whatever surrounds it.
  std::ofstream(bad_utf8) << "[\"\xff\"]";
  auto fifo = dir_.path() / "fifo";
  // Nobody writes to this pipe, so an ordinary blocking open for reading would hang the test. The
  // import has to find out that it is no regular file without waiting on it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string command, path, fragment;
  };
  const Case cases[] = {
      {"import_profiles", "relative.json", "PATH_INVALID"},
      {"export_profiles", "relative.json", "PATH_INVALID"},
      {"import_profiles", (dir_.path() / "missing.json").string(), "PATH_NOT_FOUND"},
      {"export_profiles", (dir_.path() / "no" / "sites.json").string(), "PATH_NOT_FOUND"},
      {"import_profiles", big.string(), "file is too large to be a profile export"},
      {"import_profiles", bad_utf8.string(), "stream did not contain valid UTF-8"},
      {"import_profiles", fifo.string(), "is not a file"},
      {"import_profiles", dir_.path().string(), "is not a file"},
  };
  for (const auto& c : cases) {
    auto r = call(c.command, R"({"path":")" + c.path + R"("})");
    EXPECT_FALSE(r.ok) << c.command << " " << c.path;
    EXPECT_NE(r.json.find(c.fragment), std::string::npos) << c.path << ": " << r.json;
  }
  // The refused export must not create the missing parent folder on its way to failing.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "no"));
}

}  // namespace
}  // namespace zav::test
