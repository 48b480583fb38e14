// The kept-versions commands of an open session on a real sshd: which folder mirrors the one asked
// for, the order of the kept copies, the restore rules and the purge's bounds (".." refused, only
// items strictly inside the versions folder).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/json/escape.hpp"
#include "desktop/commands/versions.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

// Long enough that the tidy-up which connect starts never takes the copies these tests make.
constexpr std::uint32_t kKeepLong = 200 * 365;

// Copies are planted straight on the disk under `kept` and then used through the session, which
// works because the sshd serves this machine's own paths.
class VersionCommands : public CommandFixture {
 protected:
  std::string at(const std::string& name) const { return tree_.str() + "/" + name; }
  std::string kept(const std::string& name) const { return at(".zav-versions/" + name); }
  // The start folder and the number of days are saved before the session opens, so that it
  // connects with them. The versions folder sits directly below that start folder, where `kept`
  // builds its paths.
  std::string session(std::uint32_t days) {
    Profile p = sftp_site("v");
    p.remote_path = tree_.str();
    p.keep_deleted_days = days;
    EXPECT_TRUE(state_->store->save_profile(p, 2));
    return open_session("v");
  }
  // `rest` comes without a leading comma, which is added here: session "s1" with `"dir":"/"` gives
  // {"sessionId":"s1","dir":"/"}.
  webview::Reply run(const std::string& command, const std::string& id, const std::string& rest = "") {
    return call(command, R"({"sessionId":")" + id + "\"" + (rest.empty() ? "" : "," + rest) + "}");
  }
  TempDir tree_;
};

// Zero days means that no versions are kept. An unknown session id is treated the same way: the
// two queries answer false and an empty list, while restore and purge, which would change files,
// are refused.
TEST_F(VersionCommands, ASiteWithoutVersionsOrSessionHasNone) {
  const std::string id = session(0);
  const std::string none =
      R"({"code":"INVALID_INPUT","message":"invalid input: this site does not keep versions","retryable":false})";
  for (const std::string& s : {id, std::string("nobody")}) {
    EXPECT_EQ(run("remote_has_versions", s), (webview::Reply{true, "false"}));
    EXPECT_EQ(run("remote_versions", s, R"("dir":"/")"), (webview::Reply{true, "[]"}));
    EXPECT_EQ(run("remote_restore", s, R"("path":"/x~1~deleted")").json, none);
    EXPECT_EQ(run("remote_purge_version", s, R"("path":"/x~1~deleted")").json, none);
  }
}

TEST_F(VersionCommands, ListsTheMirroredFolderNewestFirst) {
  const std::string id = session(kKeepLong);
  EXPECT_EQ(run("remote_has_versions", id), (webview::Reply{true, "true"}));
  // Nothing has been kept yet, so the mirrored folder does not exist. That is an empty list and
  // not an error.
  EXPECT_EQ(run("remote_versions", id, R"("dir":)" + json::quoted(at("docs"))), (webview::Reply{true, "[]"}));
  // A kept copy is named name~time~action. "notes.txt" and "x~12~moved" do not fit and must be
  // left out of the list. "my~file~-5~deleted" is split from the right, so the name is "my~file"
  // and the time -5.
  for (const char* name : {"a.txt~100~deleted", "b.txt~100~overwritten", "a.txt~500~deleted", "notes.txt",
                           "x~12~moved", "my~file~-5~deleted"})
    write_text(kept("docs/") + name, "12345");
  fs::create_directories(kept("docs/photos~1700000000~deleted/inner"));
  auto r = run("remote_versions", id, R"("dir":)" + json::quoted(at("docs/")));
  ASSERT_TRUE(r.ok) << r.json;
  const std::string docs = at("docs");
  // Builds one expected entry as the exact text of the reply. `at_` goes in without quotes because
  // the time is a number, and `original` is the place in the live folder the copy came from.
  auto entry = [&](const std::string& name, const std::string& copy, const char* action, const char* at_,
                   bool dir, int size) {
    return R"({"path":)" + json::quoted(kept("docs/") + copy) + R"(,"original":)" +
           json::quoted(docs + "/" + name) + R"(,"name":)" + json::quoted(name) + R"(,"action":")" + action +
           R"(","at":)" + at_ + R"(,"is_dir":)" + (dir ? "true" : "false") + R"(,"size":)" +
           std::to_string(size) + "}";
  };
  // The kept folder comes first (newest) with the size the server reports for a folder.
  const std::string photos = entry("photos", "photos~1700000000~deleted", "deleted", "1700000000", true, 0);
  // The size of a folder depends on the server's file system, so the 0 passed above is only a
  // filler and the comparison stops just before it.
  const std::string head = photos.substr(0, photos.find(R"("size":)"));
  ASSERT_TRUE(r.json.starts_with("[" + head)) << r.json;
  // Skips the folder's entry, whose size is not known, and compares the rest exactly: 500, then
  // the two at 100 with a.txt before b.txt, then -5.
  EXPECT_EQ(r.json.substr(r.json.find("},") + 2),
            entry("a.txt", "a.txt~500~deleted", "deleted", "500", false, 5) + "," +
                entry("a.txt", "a.txt~100~deleted", "deleted", "100", false, 5) + "," +
                entry("b.txt", "b.txt~100~overwritten", "overwritten", "100", false, 5) + "," +
                entry("my~file", "my~file~-5~deleted", "deleted", "-5", false, 5) + "]");
  // The start folder mirrors the versions folder itself; a folder outside the site has nothing.
  write_text(kept("top~7~deleted"), "t");
  // The slash at the end of the asked folder must not show up doubled in `original`.
  auto top = run("remote_versions", id, R"("dir":)" + json::quoted(tree_.str() + "/"));
  EXPECT_NE(top.json.find(R"("original":)" + json::quoted(at("top"))), std::string::npos) << top.json;
  EXPECT_EQ(run("remote_versions", id, R"("dir":"/etc")"), (webview::Reply{true, "[]"}));
  // As text this begins with the site's folder, but it resolves to "etc" beside the tree, so the
  // ".." has to be worked out before the path is compared.
  EXPECT_EQ(run("remote_versions", id, R"("dir":)" + json::quoted(at("docs/../../etc"))),
            (webview::Reply{true, "[]"}));
}

// The steps share one tree and follow on from each other: the second restore needs the file the
// first one put back.
TEST_F(VersionCommands, RestorePutsCopiesBackByTheRules) {
  const std::string id = session(kKeepLong);
  LogCapture logs;
  // Into a free place (the folder is made).
  write_text(kept("docs/r.txt~1700000000~deleted"), "old");
  // The target comes from the copy's own path: without the versions folder and the ending,
  // .zav-versions/docs/r.txt~1700000000~deleted becomes docs/r.txt.
  auto r = run("remote_restore", id, R"("path":)" + json::quoted(kept("docs/r.txt~1700000000~deleted")));
  EXPECT_EQ(r, (webview::Reply{true, json::quoted(at("docs/r.txt"))}));
  EXPECT_EQ(read_text(at("docs/r.txt")), "old");
  // Over a file: the file there is kept as overwritten first.
  write_text(kept("docs/r.txt~1700000001~deleted"), "older");
  auto over = run("remote_restore", id, R"("path":)" + json::quoted(kept("docs/r.txt~1700000001~deleted")));
  EXPECT_EQ(over, (webview::Reply{true, json::quoted(at("docs/r.txt"))})) << over.json;
  EXPECT_EQ(read_text(at("docs/r.txt")), "older");
  // The time in the new copy's name is not known here, so it is found by its ending together with
  // the content "old".
  bool overwritten = false;
  for (const auto& e : fs::directory_iterator(kept("docs")))
    overwritten |= e.path().filename().string().ends_with("~overwritten") && read_text(e.path()) == "old";
  EXPECT_TRUE(overwritten);
  // A folder in the way: "(restored)", then "(restored 2)".
  fs::create_directories(at("docs/f.txt"));
  // A folder is never replaced by a file. The first round takes the free name "(restored)"; the
  // second finds that one in use and counts on to 2. The addition goes before the extension, so
  // the file keeps its type.
  for (const char* expected : {"docs/f (restored).txt", "docs/f (restored 2).txt"}) {
    write_text(kept("docs/f.txt~5~deleted"), "f");
    EXPECT_EQ(run("remote_restore", id, R"("path":)" + json::quoted(kept("docs/f.txt~5~deleted"))),
              (webview::Reply{true, json::quoted(at(expected))}));
  }
  EXPECT_EQ(logs.messages(log::Level::Info).front(), "safety net: restored " + at("docs/r.txt"));

  // No kept copy, a path outside, or a way out through "..": refused, nothing moves.
  write_text(at("outside~5~deleted"), "o");
  const std::string refused =
      R"({"code":"PATH_INVALID","message":"invalid path: not a saved version","retryable":false})";
  // The first name lacks the time and action. The others are well formed but lie outside: one
  // plainly, and two that begin with the versions folder and climb out through "..", so comparing
  // the start of the path is not enough.
  for (const std::string& bad : {kept("notes.txt"), at("outside~5~deleted"), kept("../outside~5~deleted"),
                                 kept("docs/..") + "/../outside~5~deleted"})
    EXPECT_EQ(run("remote_restore", id, R"("path":)" + json::quoted(bad)).json, refused) << bad;
  EXPECT_TRUE(fs::exists(at("outside~5~deleted")));
  EXPECT_FALSE(fs::exists(at("outside")));
}

// A purge deletes for good, so these bounds are what protects the live files of the site.
TEST_F(VersionCommands, PurgeOnlyInsideTheVersionsFolder) {
  const std::string id = session(kKeepLong);
  write_text(kept("docs/k~1~deleted/deep/file"), "k");
  write_text(at(".zav-versions-old/x"), "x");
  write_text(at("site.txt"), "s");
  const std::string refused =
      R"({"code":"PATH_INVALID","message":"invalid path: not a saved version","retryable":false})";
  // The versions folder itself is refused with and without a slash, and so is a sibling that
  // merely shares the start of its name. The last two climb out, to site.txt and to the site's
  // start folder.
  for (const std::string& bad : {at(".zav-versions"), at(".zav-versions/"), at(".zav-versions-old/x"),
                                 kept("docs/../../site.txt"), kept("..")})
    EXPECT_EQ(run("remote_purge_version", id, R"("path":)" + json::quoted(bad)).json, refused) << bad;
  EXPECT_TRUE(fs::exists(at("site.txt")) && fs::exists(at(".zav-versions-old/x")) &&
              fs::exists(kept("docs/k~1~deleted/deep/file")));
  LogCapture logs;
  // The doubled slash is accepted and tidied, as the log line below shows with a single one. The
  // copy is a folder with files in it, so the purge has to remove it with all its contents.
  EXPECT_EQ(run("remote_purge_version", id, R"("path":)" + json::quoted(kept("docs//k~1~deleted"))),
            (webview::Reply{true, "null"}));
  EXPECT_FALSE(fs::exists(kept("docs/k~1~deleted")));
  EXPECT_EQ(logs.messages(log::Level::Info),
            std::vector<std::string>{"safety net: permanently deleted " + kept("docs/k~1~deleted")});
}

TEST(VersionDetails, RestoreDetailCarriesTheKeptTime) {
  // 1700000000 seconds after the epoch is 2023-11-14 22:13:20 in UTC. The text drops the seconds
  // and must not depend on the time zone of the machine.
  EXPECT_EQ(desktop::restore_details("/v/docs/report.txt~1700000000~deleted"),
            "from the safety net (kept 2023-11-14 22:13)");
  EXPECT_EQ(desktop::restore_details("/v/notes.txt"), "from the safety net");
  // The largest 64-bit time still reads as a number, but no date can be shown for it, so the part
  // after "kept" stays empty and the call still returns.
  EXPECT_EQ(desktop::restore_details("/v/x~9223372036854775807~deleted"), "from the safety net (kept )");
}

}  // namespace
}  // namespace zav::test
