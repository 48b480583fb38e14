// The site-list file: the export layout, the JSON import form and the FileZilla scan.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/import/filezilla.hpp"
#include "desktop/import/profile_file.hpp"
#include "tests/support/site_builder.hpp"

namespace zav::import {
namespace {

// Checks the site-list text in both directions: sites written by export_profiles_text and read
// back by read_profile_file, then lists read from JSON and from FileZilla XML. site() builds the
// Profile for the round trip, and server() wraps an entry body in the element that
// import_filezilla_sites looks for. The table tests attach the input text to most of their checks,
// so that a failing row can be told from its neighbours. The last test calls the small XML helpers
// directly, without building a site.
Profile site(std::string name) {
  return test::new_site("id-" + name).name(name).host("h.test").user("u");
}

TEST(ProfileExport, SortedMembersInThePrettyLayout) {
  // An empty list stays on one line as `[]` instead of opening an indented block, and the text
  // ends at the closing brace with no line break after it.
  EXPECT_EQ(export_profiles_text({}),
            "{\n  \"format\": \"zav-courier-profiles\",\n  \"profiles\": [],\n  \"version\": 1\n}");

  auto p = site("a");
  // A key file and a proxy without a user name give two nested objects to check: `path` comes
  // before `type` because members are sorted, and the missing user name is written as null, not
  // left out.
  p.auth = AuthMode::key_file("/k");
  p.proxy = ProxyConfig{ProxyKind::Http, "px", 8080, std::nullopt};
  auto text = export_profiles_text({p});
  EXPECT_TRUE(text.starts_with(
      "{\n  \"format\": \"zav-courier-profiles\",\n  \"profiles\": [\n    {\n      \"auth\": {\n"
      "        \"path\": \"/k\",\n        \"type\": \"key_file\"\n      },\n"
      "      \"favorite\": false,\n"))
      << text;
  EXPECT_NE(
      text.find(
          "\"proxy\": {\n        \"host\": \"px\",\n        \"kind\": \"http\",\n        \"port\": 8080,\n"
          "        \"username\": null\n      },"),
      std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with("\n  ],\n  \"version\": 1\n}"));

  // Comparing the whole Profile also covers members that the text checks above do not look at: a
  // set value lost on the way out or misread on the way in fails here.
  auto back = read_profile_file(text);
  ASSERT_TRUE(back) << back.error().detail;
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0], p);
}

TEST(ProfileImport, JsonForms) {
  // The password member must not make the reading fail. This table counts sites only, so it does
  // not show what became of the member.
  const std::string one = R"({"id":"x","name":"n","protocol":"sftp","host":"h","port":22,"username":"u",)"
                          R"("auth":{"type":"password"},"password":"never read"})";
  struct Case {
    std::string text;
    // No value means the text must be refused. A value of 0 is a success with an empty list.
    std::optional<std::size_t> sites;
    std::string error;  // the detail, when it fails
  };
  // A bare array and an object with `profiles` both read as a list, and neither another format
  // name nor version 2 is refused. An object without `profiles` gets the message for a missing
  // sequence. Positions count from column 1, so in `[1,]` the closing bracket is column 4, while
  // empty text reports column 0.
  const std::vector<Case> cases = {
      {"[" + one + "," + one + "]", 2, ""},
      {R"({"format":"other","version":2,"profiles":[)" + one + "]}", 1, ""},
      {R"({"format":"zav-courier-profiles","profiles":[],"version":1})", 0, ""},
      {R"({"format":"x"})", std::nullopt, "invalid type: map, expected a sequence"},
      {"null", std::nullopt, "invalid type: null, expected a sequence"},
      {R"([{"id":"x","name":"n","protocol":"sftp","port":22,"username":"u","auth":{"type":"ask"}}])",
       std::nullopt, "missing field `host`"},
      {"\xEF\xBB\xBF[]", std::nullopt, "expected value at line 1 column 1"},
      {"[1,]", std::nullopt, "trailing comma at line 1 column 4"},
      {"", std::nullopt, "EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    auto r = read_profile_file(c.text);
    // This asks whether a count is present, not whether it is above zero, so the row expecting 0
    // sites still takes the success branch.
    if (c.sites) {
      ASSERT_TRUE(r) << c.text << ": " << r.error().detail;
      EXPECT_EQ(r->size(), *c.sites) << c.text;
    } else {
      ASSERT_FALSE(r) << c.text;
      EXPECT_EQ(r.error().kind, CoreError::Kind::Invalid) << c.text;
      EXPECT_EQ(r.error().detail, c.error) << c.text;
    }
  }
}

std::string server(std::string body) {
  return "<Server>" + body + "</Server>";
}

TEST(FileZillaImport, EntriesBecomeSites) {
  struct Case {
    std::string entry;
    Protocol protocol;
    std::uint16_t port;
    AuthMode::Kind auth;
    std::string username;
  };
  // Without a usable port the protocol's own one is taken: 22, 990 or 21. `abc` is no number and
  // 70000 is above 65535, so both fall back, but `+0` parses and stays 0. Without Protocol the
  // site is plain FTP, and without Logontype it uses a password. Logontype 0 drops the user name
  // bob, while 3 keeps it.
  const std::vector<Case> cases = {
      {"<Host>h</Host><Protocol>1</Protocol>", Protocol::Sftp, 22, AuthMode::Kind::Password, ""},
      {"<Host>h</Host><Protocol>3</Protocol>", Protocol::FtpsImplicit, 990, AuthMode::Kind::Password, ""},
      {"<Host>h</Host><Protocol>4</Protocol><Port>2121</Port>", Protocol::Ftps, 2121,
       AuthMode::Kind::Password, ""},
      {"<Host>h</Host><Protocol>7</Protocol>", Protocol::Ftp, 21, AuthMode::Kind::Password, ""},
      {"<Host>h</Host><Protocol>1</Protocol><Port>abc</Port>", Protocol::Sftp, 22, AuthMode::Kind::Password,
       ""},
      {"<Host>h</Host><Port>70000</Port>", Protocol::Ftp, 21, AuthMode::Kind::Password, ""},
      {"<Host>h</Host><Port>+0</Port>", Protocol::Ftp, 0, AuthMode::Kind::Password, ""},
      {"<Host>h</Host><Logontype>0</Logontype><User>bob</User>", Protocol::Ftp, 21, AuthMode::Kind::Anonymous,
       ""},
      {"<Host>h</Host><Logontype>3</Logontype><User>bob</User>", Protocol::Ftp, 21, AuthMode::Kind::Ask,
       "bob"},
      {"<Host>h</Host><Logontype>4</Logontype><User>a&amp;b</User>", Protocol::Ftp, 21,
       AuthMode::Kind::Password, "a&b"},
      {"<Host>h</Host><Logontype>5</Logontype>", Protocol::Ftp, 21, AuthMode::Kind::KeyFile, ""},
  };
  for (const auto& c : cases) {
    // The entry is passed without the outer FileZilla3 and Servers elements, which the import does
    // not require.
    auto r = import_filezilla_sites(server(c.entry));
    ASSERT_TRUE(r) << c.entry;
    ASSERT_EQ(r->size(), 1u);
    const auto& p = (*r)[0];
    EXPECT_EQ(p.protocol, c.protocol) << c.entry;
    EXPECT_EQ(p.port, c.port) << c.entry;
    EXPECT_EQ(p.auth.kind(), c.auth) << c.entry;
    EXPECT_EQ(p.username, c.username) << c.entry;
    EXPECT_EQ(p.folder, "Imported from FileZilla");
    // The import leaves the id empty, so imported sites cannot be told apart by it.
    EXPECT_EQ(p.id, "");
  }
}

TEST(FileZillaImport, NamesNotesFoldersAndPasswords) {
  // Four entries are opened but two count: one has no Host, and the last is cut off before its
  // closing tag. A site's name is the loose text beside the child elements, trimmed and with
  // entities decoded, so `  R&amp;D box \n` becomes `R&D box`.
  auto text =
      "<?xml version=\"1.0\"?>\n<FileZilla3><Servers>" +
      server(
          "<Host>one.test</Host><Pass encoding=\"base64\">c2VjcmV0</Pass><Comments>a &amp; b</Comments>"
          "<PasvMode>MODE_PASSIVE</PasvMode><LocalDir>/l</LocalDir><RemoteDir>1 0 4 home 5 alice</RemoteDir>"
          "<Logontype>5</Logontype><Keyfile>/k&lt;1&gt;</Keyfile>  R&amp;D box \n") +
      server("<Port>1</Port>") +  // no Host: skipped
      server("<Host>two.test</Host><Comments/><PasvMode>MODE_ACTIVE</PasvMode>\n ") +
      "<Server><Host>cut.test</Host>";
  auto r = import_filezilla_sites(text);
  ASSERT_TRUE(r);
  ASSERT_EQ(r->size(), 2u);
  const auto& a = (*r)[0];
  EXPECT_EQ(a.name, "R&D box");
  EXPECT_EQ(a.host, "one.test");
  EXPECT_EQ(a.notes, "a & b");
  EXPECT_EQ(a.passive_mode, true);
  EXPECT_EQ(a.local_path, "/l");
  EXPECT_EQ(a.remote_path, "/home/alice");
  EXPECT_EQ(a.auth, AuthMode::key_file("/k<1>"));
  const auto& b = (*r)[1];
  // Only white space stands beside this entry's elements, so the host serves as the name.
  EXPECT_EQ(b.name, "two.test");
  // The empty element `<Comments/>` reads as no notes, not as an empty text.
  EXPECT_EQ(b.notes, std::nullopt);
  EXPECT_EQ(b.passive_mode, false);
  EXPECT_EQ(b.remote_path, std::nullopt);
  EXPECT_EQ(b.local_path, std::nullopt);

  // A FileZilla text without a usable entry is an error, whereas a JSON list without sites reads
  // as an empty list.
  auto none = import_filezilla_sites(server("<Port>21</Port>"));
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().detail, "no servers found in the FileZilla export");
  // Leading white space before "<" selects this form.
  auto sniffed = read_profile_file(" \n\t<Servers>" + server("<Host>h</Host>"));
  // The Servers element is never closed here; a complete Server entry inside it is enough.
  ASSERT_TRUE(sniffed);
  EXPECT_EQ(sniffed->size(), 1u);
}

TEST(FileZillaImport, RemoteDirAndEntities) {
  // After two leading numbers come pairs of a length and a name, and the length counts bytes. `6
  // my dir` takes six bytes including the space, no pairs at all mean the root, and `9 home` runs
  // past the end and gives nothing. The accented letter is two bytes long, so length 2 takes it
  // whole and length 1 would split it.
  const std::vector<std::pair<std::string, std::optional<std::string>>> dirs = {
      {"1 0 4 home 5 alice", "/home/alice"}, {"1 0 6 my dir", "/my dir"}, {"1 0", "/"},
      {"1 0 9 home", std::nullopt},          {"1", std::nullopt},         {"1 0 +3 abc", "/abc"},
      {"1 0 x abc", std::nullopt},           {"1 0 + abc", std::nullopt}, {"1 0 3", std::nullopt},
      {"1 0 1 \xC3\xA9", std::nullopt},  // a length ending inside a character
      {"1 0 2 \xC3\xA9", "/\xC3\xA9"},
  };
  for (const auto& [text, want] : dirs)
    EXPECT_EQ(remote_dir_path(text), want) << text;

  // Decoding is a single pass: `&amp;lt;` becomes `&lt;` and is not decoded again to `<`. Numeric
  // references such as `&#65;` stay as they are.
  EXPECT_EQ(decode_xml_entities("&amp;lt; &lt;&gt;&quot;&apos;&#65;"), "&lt; <>\"'&#65;");
  // Attributes in the start tag are skipped and the text is trimmed. An empty element and one
  // without its end tag both give no value.
  EXPECT_EQ(xml_element_text("<Host a=\"1\"> h </Host>", "Host"), "h");
  EXPECT_EQ(xml_element_text("<Comments/>", "Comments"), std::nullopt);
  EXPECT_EQ(xml_element_text("<Host>h", "Host"), std::nullopt);
}

}  // namespace
}  // namespace zav::import
