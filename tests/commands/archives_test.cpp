// remote_extract and remote_compress on real sshds with zip, unzip, tar, gzip, bzip2 and xz (one
// of them giving its sessions a PATH without zip): the command chosen by the archive's ending,
// names no shell can misread (quotes, spaces, "$()", ";"), extraction that never overwrites, an
// archive that is never replaced, and the refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/fs/ops/archive.hpp"
#include "core/json/escape.hpp"
#include "desktop/commands/archives.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/child_process.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::test {
namespace {

namespace fs = std::filesystem;

// A folder holding only tar and gzip: the PATH of the sshd without zip.
const std::string& no_zip_bin() {
  static TempDir dir;
  // A static initialiser runs once per process, so the links are made on the first call only;
  // making them again would throw, because create_symlink fails on a name that exists.
  static const bool made = [] {
    for (const char* tool : {"tar", "gzip"})
      fs::create_symlink(std::string("/usr/bin/") + tool, dir.path() / tool);
    return true;
  }();
  (void)made;
  // Kept static because the function returns a reference, which must outlive the call.
  static const std::string path = dir.str();
  return path;
}

const SshdServer& no_zip_sshd() {
  // Started on the first call and shared from then on, so the port and fingerprint read by a test
  // belong to the same running server.
  static SshdServer server([] {
    SshdOptions o;
    o.host_keys = {"ed25519"};
    // The sessions' PATH is this one folder, so a lookup of zip fails while tar still finds the
    // gzip it needs for -z.
    o.extra_config = {"SetEnv PATH=" + no_zip_bin()};
    return o;
  }());
  return server;
}

class ArchiveCommands : public CommandFixture {
 protected:
  std::string at(const std::string& name) const { return tree_.str() + "/" + name; }
  // `rest` is a ready-made run of JSON members without braces, and `id` goes in unescaped, so it
  // must hold nothing that JSON would escape.
  webview::Reply run(const std::string& command, const std::string& id, const std::string& rest) {
    return call(command, R"({"sessionId":")" + id + R"(",)" + rest + "}");
  }
  webview::Reply extract(const std::string& id, const std::string& archive, const std::string& dest) {
    return run("remote_extract", id,
               R"("archive":)" + json::quoted(archive) + R"(,"dest":)" + json::quoted(dest));
  }
  webview::Reply compress(const std::string& id, const std::vector<std::string>& paths,
                          const std::string& archive, const std::string& format) {
    std::string list;
    // The comma goes before every path but the first; an empty `paths` leaves the list empty and
    // sends [], which the "nothing selected" case relies on.
    for (const auto& p : paths)
      list += (list.empty() ? "" : ",") + json::quoted(p);
    return run(
        "remote_compress", id,
        R"("paths":[)" + list + R"(],"archive":)" + json::quoted(archive) + R"(,"format":")" + format + "\"");
  }
  // Names a shell would take apart if they reached it unquoted; an injection would make "pwned" in
  // the folder the command runs in (the login's home on either server, or the folder zip runs in).
  static std::string tricky() { return "it's a \"name\"; $(touch pwned) `touch pwned`"; }
  // Asking for no_zip_sshd() starts that server if nothing has used it yet.
  bool injected() const {
    return fs::exists(sshd().home_dir() + "/pwned") || fs::exists(no_zip_sshd().home_dir() + "/pwned") ||
           fs::exists(at("f/pwned"));
  }
  // The servers run on this machine, so a path in this tree means the same file to the test and to
  // the remote command. Each test gets a new fixture object and with it an empty tree.
  TempDir tree_;
};

TEST_F(ArchiveCommands, ExtractionChoosesByEndingAndNeverOverwrites) {
  sftp_site("x");
  const std::string id = open_session("x");
  write_text(at("src/" + tricky()), "inside");
  write_text(at("src/plain"), "new");
  // Both archives are written one level above the folder being packed, so neither contains itself.
  // Their upper-case endings check that the ending is matched without regard to case.
  ASSERT_EQ(run_program({"/bin/sh", "-c",
                         "cd " + shell_quote(at("src")) +
                             " && zip -q -r '../Pack[1].ZIP' . && tar -cJf ../Backup.TAR.XZ ."}),
            0);
  // unzip reads wildcards in an archive's name: this one would be taken for "Pack[1].ZIP" unescaped.
  write_text(at("decoy/decoy"), "d");
  ASSERT_EQ(run_program({"/bin/sh", "-c", "cd " + shell_quote(at("decoy")) + " && zip -q -r ../Pack1.ZIP ."}),
            0);
  // The same name as a file in both archives but with other content, so an overwrite would show as
  // "new". The folder's own name is tricky too, which tests the quoting of the destination.
  write_text(at("dest " + tricky() + "/plain"), "kept");
  // Capturing starts only after the session is open, because the whole list of lines is compared
  // below.
  LogCapture logs;
  const std::string dest = at("dest " + tricky());
  EXPECT_EQ(extract(id, at("Pack[1].ZIP"), dest), (webview::Reply{true, "null"}));
  EXPECT_EQ(read_text(dest + "/" + tricky()), "inside");
  // Only Pack1.ZIP holds this file, so its absence shows that the name was not matched as a
  // wildcard.
  EXPECT_FALSE(fs::exists(dest + "/decoy"));
  EXPECT_EQ(read_text(dest + "/plain"), "kept");  // unzip -n left it alone
  EXPECT_FALSE(injected());
  std::vector<std::string> lines;
  for (const auto& e : logs.events())
    lines.push_back(e.target + " " + e.message);
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "zav_core::archive server command: unzip -n -q " + shell_quote(at("Pack[[]1].ZIP")) + " -d " +
                    shell_quote(dest),
                "zav_courier_lib::terminal server: extracted " + at("Pack[1].ZIP") + " into " + dest}));

  // tar refuses to replace the file and says so; the file keeps its content.
  auto refused = extract(id, at("Backup.TAR.XZ"), dest);
  // Only the start of the message is compared, since what follows is the server's own wording.
  EXPECT_NE(refused.json.find(
                R"("code":"STORAGE_ERROR","message":"storage error: the server reported a problem: )"),
            std::string::npos)
      << refused.json;
  EXPECT_EQ(read_text(dest + "/plain"), "kept");
  // Into a new folder (made first) it goes through.
  EXPECT_TRUE(extract(id, at("Backup.TAR.XZ"), at("fresh/er")).ok);
  EXPECT_EQ(read_text(at("fresh/er/plain")), "new");

  // No a.7z exists in the tree: the ending alone is enough for the refusal.
  EXPECT_EQ(
      extract(id, at("a.7z"), at("never")).json,
      R"x({"code":"INVALID_INPUT","message":"invalid input: not an archive ZAV Courier can extract (.zip, .tar, .tar.gz, .tgz, .tar.bz2, .tar.xz)","retryable":false})x");
  // Each case has one relative path: a plain archive name, one that would read as an option, and a
  // destination.
  for (const auto& [archive, dest_] : {std::pair<std::string, std::string>{"Pack.ZIP", at("never")},
                                       {"-x.zip", at("never")},
                                       {at("Pack.ZIP"), "never"}})
    EXPECT_NE(extract(id, archive, dest_).json.find("PATH_INVALID"), std::string::npos) << archive;
  // The refusals above come before the destination folder is created.
  EXPECT_FALSE(fs::exists(at("never")));
  EXPECT_NE(extract("nobody", at("Pack.ZIP"), at("never")).json.find("this session is no longer connected"),
            std::string::npos);
}

TEST(ArchiveLines, ExtractCommandByEnding) {
  using desktop::extract_command;
  EXPECT_EQ(extract_command("/a/Backup.TAR.GZ", "/d"),
            "tar --keep-old-files -xzf '/a/Backup.TAR.GZ' -C '/d'");
  // A single quote inside a quoted name closes the quotes, adds an escaped quote and opens them
  // again: /it's becomes '/it'\''s'.
  EXPECT_EQ(extract_command("/a/b.tbz2", "/it's"), R"(tar --keep-old-files -xjf '/a/b.tbz2' -C '/it'\''s')");
  EXPECT_EQ(extract_command("/a/b.txz", "/d"), "tar --keep-old-files -xJf '/a/b.txz' -C '/d'");
  EXPECT_EQ(extract_command("/a/b.tar", "/d"), "tar --keep-old-files -xf '/a/b.tar' -C '/d'");
  EXPECT_EQ(extract_command("/a/b.zip", "/d"), "unzip -n -q '/a/b.zip' -d '/d'");
  // Each [, * and ? is wrapped in a bracket class of its own, so unzip takes it literally, while ]
  // stays as it is. Only the archive's name is treated so; the destination keeps its [1].
  EXPECT_EQ(extract_command("/a/[x]*?.zip", "/d[1]"), "unzip -n -q '/a/[[]x][*][?].zip' -d '/d[1]'");
  // A lone .gz is one compressed file and not a tar archive, so there is no command for it.
  EXPECT_EQ(extract_command("/a/b.gz", "/d"), std::nullopt);
  EXPECT_EQ(extract_command(".7z", "/d"), std::nullopt);
}

TEST_F(ArchiveCommands, CompressPacksOneFolderIntoANewArchive) {
  sftp_site("c");
  const std::string id = open_session("c");
  write_text(at("f/" + tricky()), "t");
  // Given bare, this name would be read as options by zip or tar.
  write_text(at("f/-dash"), "d");
  write_text(at("g/other"), "o");
  LogCapture logs;
  // The archive lies in the folder being packed, and the exact listing below shows that it does
  // not include itself.
  const std::string zip = at("f/out " + tricky() + ".zip");
  auto made = compress(id, {at("f/" + tricky()), at("f/-dash")}, zip, "zip");
  EXPECT_EQ(made, (webview::Reply{true, json::quoted(zip)})) << made.json;
  std::string listing;
  ASSERT_EQ(run_program({"/usr/bin/unzip", "-Z1", zip}, &listing), 0);
  // Entries are bare names in the order selected, without the folder's path.
  EXPECT_EQ(listing, tricky() + "\n-dash\n");
  EXPECT_FALSE(injected());
  EXPECT_EQ(logs.messages(log::Level::Info).back(), "server: created " + zip);

  // Never over an existing archive (zip would add to it, tar would replace it).
  const std::string taken = R"({"code":"INVALID_INPUT","message":)" +
                            json::quoted("invalid input: " + zip + " already exists") +
                            R"(,"retryable":false})";
  EXPECT_EQ(compress(id, {at("f/-dash")}, zip, "zip").json, taken);
  write_text(at("t.tar.gz"), "not an archive");
  EXPECT_NE(compress(id, {at("f/-dash")}, at("t.tar.gz"), "tar_gz").json.find("already exists"),
            std::string::npos);
  EXPECT_EQ(read_text(at("t.tar.gz")), "not an archive");

  const std::string tgz = at("f.tar.gz");
  EXPECT_EQ(compress(id, {at("f/-dash")}, tgz, "tar_gz"), (webview::Reply{true, json::quoted(tgz)}));
  // Emptied so that nothing of the zip listing is left in the comparison.
  listing.clear();
  ASSERT_EQ(run_program({"/usr/bin/tar", "-tzf", tgz}, &listing), 0);
  EXPECT_EQ(listing, "-dash\n");

  EXPECT_NE(compress(id, {}, at("n.zip"), "zip").json.find("nothing selected"), std::string::npos);
  // Entries are stored relative to a single folder, so a selection from f and g is refused.
  EXPECT_NE(compress(id, {at("f/-dash"), at("g/other")}, at("n.zip"), "zip")
                .json.find("select items from one folder"),
            std::string::npos);
  EXPECT_NE(compress(id, {"f/-dash"}, at("n.zip"), "zip").json.find("PATH_INVALID"), std::string::npos);
  EXPECT_NE(compress(id, {at("f/-dash")}, "n.zip", "zip").json.find("PATH_INVALID"), std::string::npos);
  EXPECT_NE(compress(id, {at("f/-dash")}, at("n.zip"), "rar").json.find("invalid args `format`"),
            std::string::npos);
}

TEST_F(ArchiveCommands, WithoutZipOnTheServerATarGzIsMade) {
  Profile p = sftp_site("nz");
  p.port = no_zip_sshd().port();
  ASSERT_TRUE(state_->store->save_profile(p, 2));
  // The trusted key is recorded by host and port, so this server needs an entry of its own before
  // the session opens.
  ASSERT_TRUE(state_->store->trust_host_key(
      {"127.0.0.1", p.port, "ssh-ed25519", no_zip_sshd().fingerprint("ssh-ed25519"), 1}));
  const std::string id = open_session("nz");
  write_text(at("b/one"), "1");
  write_text(at("b/two"), "2");
  // The reply carries the path really written, site.tar.gz for the requested site.zip, so a caller
  // has to take the name from the reply and not from its request.
  EXPECT_EQ(compress(id, {at("b/one"), at("b/two")}, at("site.zip"), "zip"),
            (webview::Reply{true, json::quoted(at("site.tar.gz"))}));
  std::string listing;
  ASSERT_EQ(run_program({"/usr/bin/tar", "-tzf", at("site.tar.gz")}, &listing), 0);
  EXPECT_EQ(listing, "one\ntwo\n");
  EXPECT_FALSE(fs::exists(at("site.zip")));
}

}  // namespace
}  // namespace zav::test
