// The saved site's JSON form: the reader's messages for each rule, and what reads leniently.
#include <gtest/gtest.h>

#include "core/json/store_records.hpp"
#include "tests/store/store_fixture.hpp"

namespace zav {
namespace {

// Opening members shared by the test sites, from which site_with builds a whole object for the
// reader. The trailing comma means that the members added after it must not be empty or start with
// a comma.
constexpr std::string_view kHead = R"("id":"s","name":"S","protocol":"sftp","host":"h",)";

// A site object from its head and the members given, with defaults for port, username and auth.
std::string site_with(std::string_view members) {
  std::string text = "{" + std::string(kHead) + std::string(members);
  // The search covers nested keys too. In the jump case below, the inner port and username
  // suppress the outer defaults, but the outer auth is still added; the reader reports the auth
  // missing inside jump first.
  if (members.find("\"port\"") == std::string_view::npos) text += R"(,"port":22)";
  if (members.find("\"username\"") == std::string_view::npos) text += R"(,"username":"u")";
  if (members.find("\"auth\"") == std::string_view::npos) text += R"(,"auth":{"type":"password"})";
  return text + "}";
}

// The message without the " at line L column C" the reader adds.
std::string message_of(std::string_view text) {
  auto r = json::read<Profile>(text);
  if (r) return "(reads)";
  std::string m = r.error().detail;
  // If there is no position, find gives npos and substr returns the whole message.
  return m.substr(0, m.find(" at line "));
}

TEST(ProfileJson, ReaderMessages) {
  struct Case {
    std::string text;
    const char* message;
  };
  // Three leniencies run through the table: optional members may be null, unknown members are
  // skipped whatever their depth, and objects may be written as arrays. A site array may stop
  // after the eighth element, auth, because the rest have defaults; seven are too few, although
  // the message names all 21. A proxy array needs all four. The tag in auth may follow its other
  // members, and 4294967296 is one more than a u32 holds.
  const Case cases[] = {
      {site_with(R"("port":22.0)"), "invalid type: floating point `22.0`, expected u16"},
      {site_with(R"("port":-1)"), "invalid value: integer `-1`, expected u16"},
      {site_with(R"("port":70000)"), "invalid value: integer `70000`, expected u16"},
      {site_with(R"("port":"22")"), "invalid type: string \"22\", expected u16"},
      {site_with(R"("port":0)"), "(reads)"},
      {site_with(R"("port":22,"favorite":null)"), "invalid type: null, expected a boolean"},
      {site_with(R"("port":22,"folder":null,"passive_mode":null)"), "(reads)"},
      {site_with(R"("port":22,"keep_deleted_days":4294967296)"),
       "invalid value: integer `4294967296`, expected u32"},
      {site_with(R"("port":22,"port":23)"), "duplicate field `port`"},
      {site_with(R"("auth":{"type":"key_file"})"), "missing field `path`"},
      {site_with(R"("auth":{"path":"/k","n":5,"type":"key_file"})"), "(reads)"},
      {site_with(R"("auth":{"path":"/k"})"), "missing field `type`"},
      {site_with(R"("auth":{"type":"password","type":"ask"})"), "duplicate field `type`"},
      {site_with(R"("auth":{"type":"Password"})"),
       "unknown variant `Password`, expected one of `password`, `key_file`, `ask`, `anonymous`, `agent`"},
      {site_with(R"("auth":5)"), "invalid type: integer `5`, expected internally tagged enum AuthMode"},
      {site_with(R"("auth":["key_file","/k"])"), "(reads)"},
      {R"({"id":"s","name":"S","protocol":"sftpx","host":"h","port":22,"username":"u","auth":{"type":"ask"}})",
       "unknown variant `sftpx`, expected one of `sftp`, `ftp`, `ftps`, `ftps_implicit`, `s3`, `webdavs`, "
       "`webdav`, `device`"},
      {R"({"id":"s","name":"S","protocol":{"ftp":null},"host":"h","port":21,"username":"u","auth":["password"]})",
       "(reads)"},
      {R"({"name":"S","username":"u"})", "missing field `id`"},
      {R"({"id":"s","name":"S","protocol":"ftp","port":21,"username":"u","auth":{"type":"ask"}})",
       "missing field `host`"},
      {R"("site")", "invalid type: string \"site\", expected struct Profile"},
      {R"(["s","S",null,"sftp","h",22,"u"])", "invalid length 7, expected struct Profile with 21 elements"},
      {R"(["s","S",null,"sftp","h",22,"u",{"type":"agent"}])", "(reads)"},
      {site_with(R"("proxy":["socks5","p"])"),
       "invalid length 2, expected struct ProxyConfig with 4 elements"},
      {site_with(R"("jump":{"host":"j","port":22,"username":"u"})"), "missing field `auth`"},
      {site_with(R"("unknown":{"deep":[1,{"x":null}]})"), "(reads)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(message_of(c.text), c.message) << c.text;
}

TEST(ProfileJson, PositionsAreOneBased) {
  auto r = json::read<Profile>(site_with(R"("port":70000)"));
  ASSERT_FALSE(r);
  // The opening brace and kHead fill 50 columns and "port":70000 takes 12 more, so column 62 is
  // the last digit of the number.
  EXPECT_EQ(r.error().detail, "invalid value: integer `70000`, expected u16 at line 1 column 62");
}

TEST(ProfileJson, WrittenCompactWithEveryKeyAndNull) {
  Profile p = test::make_site("s", "S");
  p.notes = "tab\there \x01 / é";
  p.proxy = ProxyConfig{ProxyKind::Socks5, "p", 1080, std::nullopt};
  // The key order is also the order of the array form, so moving a field changes both.
  EXPECT_EQ(
      json::write(p),
      R"({"id":"s","name":"S","folder":null,"protocol":"sftp","host":"example.org","port":22,)"
      R"("username":"ann","auth":{"type":"password"},"remote_path":null,"local_path":null,)"
      R"("passive_mode":null,"favorite":false,"notes":"tab\there \u0001 / é","web_url":null,"web_root":null,)"
      R"("proxy":{"kind":"socks5","host":"p","port":1080,"username":null},"jump":null,"region":null,)"
      R"("managed":false,"keep_deleted_days":0,"versions_path":null})");
  auto back = json::read<Profile>(json::write(p));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, p);
  Profile k = p;
  k.auth = AuthMode::key_file("/k");
  // The tag is written ahead of the path, though the reader accepts either order.
  EXPECT_NE(json::write(k).find(R"("auth":{"type":"key_file","path":"/k"})"), std::string::npos);
}

}  // namespace
}  // namespace zav
