// The remote commands' main paths as a table over SFTP, FTP and WebDAV sites: listing, the editor's
// read and checked write, kept versions (by session and by site), attribute changes where the
// protocol has them, and server-side archives only on SSH.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/json/escape.hpp"
#include "tests/commands/site_peers.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

// Longer than the tidy-up that connect starts could ever reach back.
constexpr std::uint32_t kKeepLong = 200 * 365;

using RemoteSiteCommands = SiteCommandTest;
// The tests below run once for each site kind and branch on GetParam() where protocols differ.
// They follow content through a full cycle, such as write, delete, list, restore and purge,
// feeding paths taken from one reply into the next command. Replies are matched as JSON text, so
// field order matters as well as the values.
ZAV_SITE_KINDS(RemoteSiteCommands);

// Sorted because directory iteration has no fixed order. Hidden files are included, so a leftover
// temporary file would show up. A missing folder throws, so an empty result means that the folder
// exists and holds nothing.
std::vector<std::string> names_in(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder))
    out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST_P(RemoteSiteCommands, ListReadAndWrite) {
  const std::string id = session();
  peer_.write("t/a.txt", "hello");
  // The trailing "/" is deliberate: entry paths must still come back as "t/a.txt", without a
  // doubled slash.
  auto listed = run("remote_list", id, R"("path":)" + json::quoted(at("t/")));
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_NE(listed.json.find(R"("name":"a.txt","path":)" + json::quoted(at("t/a.txt"))), std::string::npos)
      << listed.json;
  auto read = run("remote_read_text", id, R"("path":)" + json::quoted(at("t/a.txt")));
  EXPECT_NE(read.json.find(R"("content":"hello","size":5)"), std::string::npos) << read.json;

  // The size goes in as a bare JSON number and stands for what the editor saw when it opened the
  // file.
  auto write = [&](const std::string& expected_size) {
    return run("remote_write_text", id,
               R"("path":)" + json::quoted(at("t/a.txt")) + R"(,"content":"changed","expectedSize":)" +
                   expected_size);
  };
  // The file holds 5 bytes, so 4 counts as a change made meanwhile. Had this write gone through,
  // the file would be 7 bytes long and the next call, expecting 5, would fail.
  EXPECT_NE(write("4").json.find("a.txt was changed on the server after you opened it."), std::string::npos);
  auto saved = write("5");
  ASSERT_TRUE(saved.ok) << saved.json;
  EXPECT_EQ(read_text(disk("t/a.txt")), "changed");
  // Without expectedSize there is no earlier state to compare, which is how a new file is created.
  auto created =
      run("remote_write_text", id, R"("path":)" + json::quoted(at("t/new.txt")) + R"(,"content":"n")");
  ASSERT_TRUE(created.ok) << created.json;
  EXPECT_EQ(names_in(disk("t")), (std::vector<std::string>{"a.txt", "new.txt"}));  // no staged copy left
}

TEST_P(RemoteSiteCommands, KeptVersionsBySessionAndBySite) {
  // The long retention keeps the tidy-up at connect from removing the copy while the test still
  // needs it.
  const std::string id = session(kKeepLong);
  peer_.write("docs/r.txt", "first");
  ASSERT_TRUE(run("remote_delete", id, R"("targets":[)" + json::quoted(at("docs/r.txt")) + "]").ok);
  EXPECT_EQ(run("remote_has_versions", id), (webview::Reply{true, "true"}));
  auto listed = run("remote_versions", id, R"("dir":)" + json::quoted(at("docs")));
  ASSERT_TRUE(listed.ok) << listed.json;
  const auto p = listed.json.find(R"("path":")");
  ASSERT_NE(p, std::string::npos) << listed.json;
  // Cuts the value out between the 8-character marker and the next quote. One copy exists at this
  // point, so the first match is the right one.
  const std::string kept = listed.json.substr(p + 8, listed.json.find('"', p + 8) - p - 8);
  EXPECT_TRUE(kept.starts_with(at(".zav-versions/docs/r.txt~"))) << kept;
  EXPECT_NE(listed.json.find(R"("original":)" + json::quoted(at("docs/r.txt")) +
                             R"(,"name":"r.txt","action":"deleted")"),
            std::string::npos)
      << listed.json;
  // The Safe Net view finds the same copy through the open session.
  auto by_site = call("safe_net_list", R"({"profileId":"s"})");
  // The listing is asked for by profile id, not session id, and must give the identical path.
  EXPECT_NE(by_site.json.find(json::quoted(kept)), std::string::npos) << by_site.json;

  // The reply is the place the file went back to, with the suffix of the kept name removed.
  EXPECT_EQ(run("remote_restore", id, R"("path":)" + json::quoted(kept)),
            (webview::Reply{true, json::quoted(at("docs/r.txt"))}));
  EXPECT_EQ(read_text(disk("docs/r.txt")), "first");
  ASSERT_TRUE(run("remote_delete", id, R"("targets":[)" + json::quoted(at("docs/r.txt")) + "]").ok);
  auto again = run("remote_versions", id, R"("dir":)" + json::quoted(at("docs")));
  const auto q = again.json.find(R"("path":")");
  ASSERT_NE(q, std::string::npos) << again.json;
  const std::string kept_again = again.json.substr(q + 8, again.json.find('"', q + 8) - q - 8);
  EXPECT_EQ(call("safe_net_purge", R"({"profileId":"s","path":)" + json::quoted(kept_again) + "}"),
            (webview::Reply{true, "null"}));
  // Two deletes and one purge leave nothing, so the restore must have moved its copy out of the
  // versions folder rather than duplicated it.
  EXPECT_TRUE(names_in(disk(".zav-versions/docs")).empty());
}

TEST_P(RemoteSiteCommands, AttributesWhereTheProtocolHasThem) {
  const std::string id = session();
  peer_.write("m.txt", "m");
  // JSON has no octal numbers: 384 is 6 * 64, which is 0600, the mode checked at the end.
  auto r = run("remote_set_attrs", id,
               R"("targets":[)" + json::quoted(at("m.txt")) + R"(],"fileMode":384,"apply":"selected")");
  if (GetParam() == SiteKind::Webdav) {
    EXPECT_EQ(
        r.json,
        R"({"code":"PROTOCOL_ERROR","message":"protocol error: this connection cannot change permissions","retryable":false})");
    return;
  }
  EXPECT_EQ(r, (webview::Reply{true, "1"})) << r.json;
  // The "struct" keyword is needed because stat also names the function called below.
  struct stat st {};
  ASSERT_EQ(::stat(disk("m.txt").c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_P(RemoteSiteCommands, ArchivesOnlyOnSsh) {
  if (GetParam() == SiteKind::Sftp) GTEST_SKIP() << "archives on SSH: archives_test.cpp";
  const std::string id = session();
  const std::string refused =
      R"({"code":"PROTOCOL_ERROR","message":"protocol error: compressing on the server needs an SFTP (SSH) site","retryable":false})";
  // Neither the archive nor "x" below exists, so getting this error instead of a not-found one
  // shows that the protocol is checked first.
  EXPECT_EQ(run("remote_extract", id,
                R"("archive":)" + json::quoted(at("a.zip")) + R"(,"dest":)" + json::quoted(at("d")))
                .json,
            refused);
  EXPECT_EQ(run("remote_compress", id,
                R"("paths":[)" + json::quoted(at("x")) + R"(],"archive":)" + json::quoted(at("x.zip")) +
                    R"(,"format":"zip")")
                .json,
            refused);
  // The refused extract must not leave its destination folder behind.
  EXPECT_FALSE(fs::exists(disk("d")));
}

}  // namespace
}  // namespace zav::test
