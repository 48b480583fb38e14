// The saved site's JSON object as the page sends and receives it: a table of argument forms with
// what each reads as (written back) or the reader's message, and the member writers.
#include <gtest/gtest.h>

#include <string>

#include "desktop/commands/profile_json.hpp"

namespace zav::desktop {
namespace {

// Runs JSON texts through json::parse and profile_from_json_value and compares the outcome with
// either the text from write_profile or the exact refusal. The required members are kept without
// their braces, so that site() can append further ones before read_text takes the result. The rows
// of the big table go through one loop, which tells success from failure by the expected text
// alone. The later tests call the readers of single parts and the member writers on their own,
// without a whole site.
constexpr std::string_view kMinimal =
    R"("id":"s1","name":"Site","protocol":"sftp","host":"h","port":22,"username":"u","auth":{"type":"password"})";

// The minimal site with `extra` members after it.
std::string site(std::string_view extra) {
  // The comma is added only when something follows, so `site("")` is still valid JSON. Since
  // `extra` is appended and does not replace anything, naming a required member here gives that
  // member twice.
  return "{" + std::string(kMinimal) + (extra.empty() ? "" : ",") + std::string(extra) + "}";
}

Result<Profile> read_text(const std::string& text) {
  // Repeated members have to survive parsing for the reader to refuse them; the rows expecting
  // `duplicate field` depend on this option.
  auto value = json::parse(text, {.keep_duplicates = true});
  if (!value) return fail(value.error());
  return profile_from_json_value(*value);
}

struct Form {
  std::string json;
  std::string written_or_error;  // the site written back, or the reader's message
};

TEST(ProfileJson, ArgumentFormsReadAsTheSiteOrTheReadersMessage) {
  // The writer puts members in a fixed order of its own, with `folder` right after `name`, and
  // writes the unset ones as null, false or 0. The reader instead goes through the names in byte
  // order, which decides which error is reported first.
  const std::string written_minimal =
      R"({"id":"s1","name":"Site","folder":null,"protocol":"sftp","host":"h","port":22,"username":"u",)"
      R"("auth":{"type":"password"},"remote_path":null,"local_path":null,"passive_mode":null,)"
      R"("favorite":false,"notes":null,"web_url":null,"web_root":null,"proxy":null,"jump":null,)"
      R"("region":null,"managed":false,"keep_deleted_days":0,"versions_path":null})";
  // The minimal site written back with one member's value replaced.
  auto with = [&](std::string_view key, std::string_view value, std::string out = {}) {
    // Without `out` the edit starts from the minimal text. Passing the result of another call
    // changes several members, as the row with four nested calls does.
    if (out.empty()) out = written_minimal;
    const std::string at = "\"" + std::string(key) + "\":";
    const auto from = out.find(at) + at.size();
    // The value ends at the next comma or closing brace. An object value holds such characters
    // itself, so the search starts after its own closing brace: for `{"type":"password"}` it
    // begins behind that brace and stops at the comma before `remote_path`. This works for flat
    // objects only, and the value being replaced must hold no comma of its own unless it is an
    // object.
    const auto to = out.find_first_of(",}", out[from] == '{' ? out.find('}', from) + 1 : from);
    return out.replace(from, to - from, value);
  };
  // A row that tests a bad value of a required member has to spell out the whole object: adding
  // `"port":22.0` through site() stops at `duplicate field` before the number is looked at. Names
  // match exactly, so `Port` is an unknown member and is dropped. For u32 the limit is tested on
  // both sides, 4294967295 accepted and 4294967296 refused. With `username` given twice and a bad
  // `auth`, the `auth` message wins because it sorts first.
  const Form forms[] = {
      // Every other member null, false or 0, and all 21 written back; unknown ones (a password) dropped.
      {site(""), written_minimal},
      {site(R"("password":"hunter2","Port":1)"), written_minimal},
      {site(R"("passive_mode":null,"folder":null)"), written_minimal},
      {site(R"("passive_mode":true,"folder":"Work","favorite":true,"keep_deleted_days":4294967295)"),
       with("keep_deleted_days", "4294967295",
            with("favorite", "true", with("passive_mode", "true", with("folder", R"("Work")"))))},
      // Not an object.
      {R"("sftp")", R"(invalid type: string "sftp", expected struct Profile)"},
      {"null", "invalid type: null, expected struct Profile"},
      {"12", "invalid type: integer `12`, expected struct Profile"},
      // Missing members: the first of the required ones in their order.
      {R"({"id":"s1","name":"n","protocol":"sftp","port":22,"username":"u"})", "missing field `host`"},
      {R"({"id":"s1","name":"n","protocol":"sftp","host":"h","port":22,"username":"u"})",
       "missing field `auth`"},
      // Members in the byte order of their names: `auth` fails before `port`.
      {R"({"id":"s1","name":"n","protocol":"sftp","host":"h","port":70000,"username":"u","auth":"password"})",
       R"(invalid type: string "password", expected internally tagged enum AuthMode)"},
      {R"({"id":"s1","name":"n","protocol":"sftp","host":"h","port":70000,"username":"u","auth":{"type":"ask"}})",
       "invalid value: integer `70000`, expected u16"},
      // Numbers.
      {site(R"("port":22.0)"), "duplicate field `port`"},
      {R"({"id":"s1","name":"n","protocol":"sftp","host":"h","port":22.0,"username":"u","auth":{"type":"ask"}})",
       "invalid type: floating point `22.0`, expected u16"},
      {R"({"id":"s1","name":"n","protocol":"sftp","host":"h","port":-1,"username":"u","auth":{"type":"ask"}})",
       "invalid value: integer `-1`, expected u16"},
      {R"({"id":"s1","name":"n","protocol":"sftp","host":"h","port":"22","username":"u","auth":{"type":"ask"}})",
       R"(invalid type: string "22", expected u16)"},
      {site(R"("keep_deleted_days":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      // Kinds of value.
      {site(R"("favorite":null)"), "invalid type: null, expected a boolean"},
      {site(R"("managed":"yes")"), R"(invalid type: string "yes", expected a boolean)"},
      {site(R"("notes":5)"), "invalid type: integer `5`, expected a string"},
      {R"({"id":"s1","name":null,"protocol":"sftp","host":"h","port":22,"username":"u","auth":{"type":"ask"}})",
       "invalid type: null, expected a string"},
      // The protocol: exact texts only.
      {R"({"id":"s1","name":"n","protocol":"SFTP","host":"h","port":22,"username":"u","auth":{"type":"ask"}})",
       "unknown variant `SFTP`, expected one of `sftp`, `ftp`, `ftps`, `ftps_implicit`, `s3`, `webdavs`, "
       "`webdav`, `device`"},
      {R"({"id":"s1","name":"n","protocol":7,"host":"h","port":22,"username":"u","auth":{"type":"ask"}})",
       "invalid type: integer `7`, expected string or map"},
      // The login method.
      {R"({"id":"s1","name":"n","protocol":"sftp","host":"h","port":22,"username":"u","auth":{"type":"key_file"}})",
       "missing field `path`"},
      {R"({"id":"s1","name":"n","protocol":"sftp","host":"h","port":22,"username":"u","auth":{}})",
       "missing field `type`"},
      {R"({"id":"s1","name":"n","protocol":"sftp","host":"h","port":22,"username":"u","auth":{"type":"Password"}})",
       "unknown variant `Password`, expected one of `password`, `key_file`, `ask`, `anonymous`, `agent`"},
      {R"({"id":"s1","name":"Site","protocol":"sftp","host":"h","port":22,"username":"u","auth":{"path":"/k","type":"ask"}})",
       with("auth", R"({"type":"ask"})")},
      {R"({"id":"s1","name":"Site","protocol":"sftp","host":"h","port":22,"username":"u","auth":{"type":"key_file","path":"/k","x":1}})",
       with("auth", R"({"type":"key_file","path":"/k"})")},
      // Proxy and jump host.
      {site(R"("proxy":{"kind":"http","host":"p","port":3128})"),
       with("proxy", R"({"kind":"http","host":"p","port":3128,"username":null})")},
      {site(R"("proxy":{"kind":"ftp","host":"p","port":1})"),
       "unknown variant `ftp`, expected `socks5` or `http`"},
      {site(R"("proxy":{"kind":"http","port":1})"), "missing field `host`"},
      {site(R"("proxy":"socks5")"), R"(invalid type: string "socks5", expected struct ProxyConfig)"},
      {site(R"("jump":{"host":"j","port":22,"auth":{"type":"agent"}})"), "missing field `username`"},
      {site(R"("jump":{"host":"j","port":22,"username":"ju","auth":{"type":"agent"},"password":"x"})"),
       with("jump", R"({"host":"j","port":22,"username":"ju","auth":{"type":"agent"}})")},
      {site(R"("jump":{"host":"j","port":22,"username":"ju","auth":"agent"})"),
       R"(invalid type: string "agent", expected internally tagged enum AuthMode)"},
      {site(R"("jump":true)"), "invalid type: boolean `true`, expected struct JumpHost"},
      // A member given twice fails where the byte order of the names reaches it.
      {R"({"id":"a","id":"b","name":"n","protocol":"sftp","host":"h","port":22,"username":"u","auth":{"type":"ask"}})",
       "duplicate field `id`"},
      {R"({"id":"a","name":"n","protocol":"sftp","host":"h","port":22,"username":"u","username":"v","auth":"x"})",
       R"(invalid type: string "x", expected internally tagged enum AuthMode)"},
      {site(R"("auth":{"type":"ask","type":"agent"})"), "duplicate field `auth`"},
      {R"({"id":"a","name":"n","protocol":"sftp","host":"h","port":22,"username":"u","auth":{"type":"ask","type":"agent"}})",
       "duplicate field `type`"},
  };
  for (const Form& f : forms) {
    SCOPED_TRACE(f.json);
    auto read = read_text(f.json);
    // A leading brace marks the expected text as a written site. This holds as long as no refusal
    // message begins with one.
    if (f.written_or_error.starts_with("{")) {
      ASSERT_TRUE(read) << read.error().message();
      EXPECT_EQ(write_profile(*read), f.written_or_error);
    } else {
      // If a bad text is accepted by mistake, the site it was read as is printed.
      ASSERT_FALSE(read) << write_profile(*read);
      EXPECT_EQ(read.error().kind, CoreError::Kind::Invalid);
      EXPECT_EQ(read.error().detail, f.written_or_error);
    }
  }
}

TEST(ProfileJson, PartsReadAlone) {
  // The parse result is dereferenced unchecked, so these texts must be valid JSON.
  auto value = [](std::string_view text) { return *json::parse(text); };
  EXPECT_EQ(read_protocol(value(R"("webdavs")")), Protocol::Webdavs);
  EXPECT_EQ(read_auth_mode(value(R"({"type":"key_file","path":"/k"})")), AuthMode::key_file("/k"));
  // There are two levels here: the outer result says that reading worked, and the inner optional
  // is empty because null means no proxy. Checking only the outer one would not tell null from a
  // real proxy.
  auto no_proxy = read_proxy(value("null"));
  ASSERT_TRUE(no_proxy);
  EXPECT_FALSE(*no_proxy);
  auto no_jump = read_jump(value("null"));
  ASSERT_TRUE(no_jump);
  EXPECT_FALSE(*no_jump);
  auto jump = read_jump(value(R"({"host":"j","port":2222,"username":"ju","auth":{"type":"password"}})"));
  // Both levels are checked before the port is read through them.
  ASSERT_TRUE(jump && *jump);
  EXPECT_EQ((*jump)->port, 2222);
  // An array is taken as the members in sequence, so an empty one fails on its length, while a
  // string in the table above fails on its type. The four elements are kind, host, port and user
  // name.
  EXPECT_EQ(read_proxy(value("[]")).error(),
            CoreError::invalid("invalid length 0, expected struct ProxyConfig with 4 elements"));
}

TEST(ProfileJson, MemberWritersAppendOneMemberEach) {
  std::string out;
  // Each writer call adds its member to `out` in the order of the calls, so the expected text
  // follows the calls below and not the order of a full site.
  json::ObjectWriter w(out);
  write_protocol(w, Protocol::FtpsImplicit);
  // This is the largest port that fits in 16 bits.
  write_port_field(w, 65535);
  // The path holds single backslashes and plain quotes once C++ has read the literal. In the JSON
  // each of them must be escaped, which the raw string below shows as written.
  write_auth(w, AuthMode::key_file("C:\\keys\\id \"a\""));
  write_passive_mode(w, false);
  write_proxy(w, ProxyConfig{ProxyKind::Socks5, "p", 1080, "pu"});
  // A missing jump host is still written, as null.
  write_jump(w, std::nullopt);
  // The object has to be closed before `out` is compared, since the expected text includes the
  // final brace.
  w.close();
  EXPECT_EQ(
      out,
      R"({"protocol":"ftps_implicit","port":65535,"auth":{"type":"key_file","path":"C:\\keys\\id \"a\""},)"
      R"("passive_mode":false,"proxy":{"kind":"socks5","host":"p","port":1080,"username":"pu"},"jump":null})");
}

}  // namespace
}  // namespace zav::desktop
