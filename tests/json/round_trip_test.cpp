// What the writer produces for declared records, and that reading it back gives the same record.
#include <gtest/gtest.h>

#include "tests/json/sample_records.hpp"

namespace {

using namespace sample;
using zav::json::read;
using zav::json::write;

// Writes records to JSON, reads them back and compares, using full_profile and job as sources of
// filled records. Reading is looser than writing: keys may come in any order, unknown ones are
// skipped, and arrays can stand in for objects, while the writer emits one fixed form. Some tests
// therefore compare records and others the exact text. Later tests cover the object writer, enum
// names, truncated text and bytes that are not UTF-8.
Profile full_profile() {
  Profile p;
  p.id = "p1";
  // The name mixes a letter outside ASCII, quotes and a newline, so writing it needs escapes for
  // some characters and none for others.
  p.name = "Büro \"main\"\n";
  p.folder = "Work";
  p.protocol = Protocol::FtpsImplicit;
  p.host = "example.org";
  // The largest 16-bit port; keep_deleted_days below is likewise the 32-bit maximum, so a narrower
  // type anywhere on the way would change the record.
  p.port = 65535;
  p.username = "me";
  p.auth = AuthKeyFile{"/home/me/.ssh/id_ed25519"};
  p.remote_path = "/srv";
  p.local_path = "/home/me";
  p.passive_mode = false;
  p.favorite = true;
  p.notes = "tab\there \x01";
  p.web_url = "https://example.org/";
  p.web_root = "/srv/www";
  p.proxy = ProxyConfig{ProxyKind::Http, "proxy", 3128, std::nullopt};
  p.jump = JumpHost{"jump", 22, "j", AuthAgent{}};
  p.region = "eu-west-1";
  p.managed = true;
  p.keep_deleted_days = 4294967295u;
  p.versions_path = ".v";
  return p;
}

// The input gives only the required fields, in reverse order. The output follows declaration order
// and still holds every key, with null for an empty optional.
TEST(JsonRoundTrip, MinimalProfileIsWrittenWithEveryKeyInOrder) {
  auto p = read<Profile>(
      R"({"auth":{"type":"password"},"username":"u","port":22,"host":"h","protocol":"sftp","name":"n","id":"a"})");
  ASSERT_TRUE(p) << p.error().detail;
  EXPECT_EQ(write(*p),
            R"({"id":"a","name":"n","folder":null,"protocol":"sftp","host":"h","port":22,"username":"u",)"
            R"("auth":{"type":"password"},"remote_path":null,"local_path":null,"passive_mode":null,)"
            R"("favorite":false,"notes":null,"web_url":null,"web_root":null,"proxy":null,"jump":null,)"
            R"("region":null,"managed":false,"keep_deleted_days":0,"versions_path":null})");
}

TEST(JsonRoundTrip, FullProfile) {
  Profile p = full_profile();
  std::string text = write(p);
  EXPECT_NE(text.find(R"("name":"Büro \"main\"\n")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("notes":"tab\there \u0001")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("auth":{"type":"key_file","path":"/home/me/.ssh/id_ed25519"})"), std::string::npos);
  EXPECT_NE(text.find(R"("proxy":{"kind":"http","host":"proxy","port":3128,"username":null})"),
            std::string::npos);
  auto back = read<Profile>(text);
  ASSERT_TRUE(back) << back.error().detail;
  EXPECT_EQ(*back, p);
  // The same through a parsed value, as the commands read it.
  auto value = zav::json::parse(text);
  ASSERT_TRUE(value);
  auto decoded = zav::json::decode<Profile>(*value);
  ASSERT_TRUE(decoded) << decoded.error().detail;
  EXPECT_EQ(*decoded, p);
}

TEST(JsonRoundTrip, LenientReading) {
  // Unknown keys of any shape are skipped, at every level; a key-file login may list its path first.
  auto p = read<Profile>(R"({"id":"a","name":"n","protocol":{"webdav":null},"host":"h","port":0,"username":"",
    "auth":{"path":"/k","type":"key_file","extra":7},"password":"secret","x":{"y":[1,{"z":null}]},
    "passive_mode":null,"folder":null,"jump":{"host":"j","port":1,"username":"u","auth":["ask"]}})");
  ASSERT_TRUE(p) << p.error().detail;
  EXPECT_EQ(p->protocol, Protocol::Webdav);
  EXPECT_EQ(p->auth, AuthMode(AuthKeyFile{"/k"}));
  EXPECT_FALSE(p->passive_mode);
  EXPECT_FALSE(p->folder);
  ASSERT_TRUE(p->jump);
  EXPECT_EQ(p->jump->auth, AuthMode(AuthAsk{}));
  // The password key is unknown to Profile, so it is skipped on reading and cannot return when the
  // record is written.
  EXPECT_EQ(write(*p).find("password"), std::string::npos);
  // An "ask" login that carries a path reads as ask and is written back without it.
  auto ask = read<AuthMode>(R"({"type":"ask","path":"/k"})");
  ASSERT_TRUE(ask);
  EXPECT_EQ(write(*ask), R"({"type":"ask"})");
}

TEST(JsonRoundTrip, ArrayForm) {
  // An array may stop once the required fields are given. Here auth is eighth and remote_path
  // ninth; the other twelve take their defaults.
  auto p = read<Profile>(R"(["a","n",null,"s3","h",443,"key",{"type":"password"},"/r"])");
  ASSERT_TRUE(p) << p.error().detail;
  EXPECT_EQ(p->protocol, Protocol::S3);
  EXPECT_EQ(p->remote_path, "/r");
  EXPECT_FALSE(p->favorite);
  auto key = read<AuthMode>(R"(["key_file","/k"])");
  ASSERT_TRUE(key);
  EXPECT_EQ(*key, AuthMode(AuthKeyFile{"/k"}));
  // Each field of CompareOptions has a default, so an empty array is enough.
  auto options = read<CompareOptions>("[]");
  ASSERT_TRUE(options);
  EXPECT_EQ(*options, CompareOptions{});
}

// Leaves delete_extra, options and the last three fields alone, so a test can set them or see
// their defaults.
ScheduledJob job(Timetable t) {
  ScheduledJob j;
  j.id = "s1";
  j.name = "Nightly";
  j.enabled = true;
  j.left = Endpoint{std::nullopt, "/home/me/photos"};
  j.right = Endpoint{"p1", "/backup"};
  j.mode = SyncDirection::Both;
  j.timetable = t;
  return j;
}

TEST(JsonRoundTrip, ScheduleWithEachTimetable) {
  // Hour 24 and the value 255 are no clock times. They pass because the reader checks only that a
  // number fits its type.
  for (Timetable t : {Timetable(Interval{0}), Timetable(Daily{24, 30}), Timetable(Weekly{9, 6, 255})}) {
    ScheduledJob s = job(t);
    s.delete_extra = true;
    s.options = CompareOptions{CompareBy::Checksum, -5, true, {"*.tmp", "a\\b"}};
    s.last_run = -1;
    s.last_result = "Failed: x";
    s.created_at = 1700000000;
    auto back = read<ScheduledJob>(write(s));
    ASSERT_TRUE(back) << back.error().detail;
    EXPECT_EQ(*back, s);
    // The same job without the optional parts, so nulls and defaults make the trip too.
    EXPECT_EQ(*read<ScheduledJob>(write(job(t))), job(t));
  }
  EXPECT_EQ(
      write(job(Daily{6, 30})),
      R"({"id":"s1","name":"Nightly","enabled":true,"left":{"profile_id":null,"path":"/home/me/photos"},)"
      R"("right":{"profile_id":"p1","path":"/backup"},"mode":"both","delete_extra":false,)"
      R"("options":{"compare_by":"size_time","tolerance_secs":2,"include_hidden":false,"exclude":[]},)"
      R"("timetable":{"every":"daily","hour":6,"minute":30},"last_run":null,"last_result":null,)"
      R"("created_at":0})");
}

TEST(JsonRoundTrip, TaggedReadsWithTheTagAnywhere) {
  // With the tag last, the fields arrive before their variant is known and must be held until
  // then. Both orders have to give the same value.
  auto first = read<Timetable>(R"({"every":"weekly","weekday":1,"hour":2,"minute":3})");
  auto last = read<Timetable>(R"({"weekday":1,"hour":2,"minute":3,"every":"weekly"})");
  ASSERT_TRUE(first && last);
  EXPECT_EQ(*first, *last);
  // A daily timetable that also holds a weekday reads as daily.
  auto daily = read<Timetable>(R"({"every":"daily","weekday":4,"hour":2,"minute":3})");
  ASSERT_TRUE(daily);
  EXPECT_EQ(*daily, Timetable(Daily{2, 3}));
}

TEST(JsonRoundTrip, DefaultsAndOptionals) {
  // Leaves out last_result, created_at and the left profile_id, and gives right as an array of
  // two.
  const char* minimal = R"({"id":"a","name":"n","enabled":false,"left":{"path":"/l"},"right":["p","/r"],)"
                        R"("mode":"left_to_right","timetable":["interval",5],"options":{},"last_run":null})";
  auto s = read<ScheduledJob>(minimal);
  ASSERT_TRUE(s) << s.error().detail;
  EXPECT_EQ(s->options, CompareOptions{});
  EXPECT_FALSE(s->last_run);
  EXPECT_FALSE(s->last_result);
  EXPECT_EQ(s->created_at, 0);
  EXPECT_EQ(s->right, (Endpoint{"p", "/r"}));
  // A key with a reading default of its own: a settings document without limitsVersion predates it.
  auto settings = read<zav::Settings>("{}");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->limitsVersion, 0u);
  zav::Settings expected;
  // Set by hand so the comparison holds whatever a newly built Settings contains. The other fields
  // must equal their built-in values.
  expected.limitsVersion = 0;
  EXPECT_EQ(*settings, expected);
}

TEST(JsonRoundTrip, ChatRecords) {
  auto msg = zav::json::decode<ChatMsg>(*zav::json::parse(
      R"({"role":"assistant","blocks":[{"type":"tool_call","id":"t1","name":"list","input":null},)"
      R"(["tool_result","t1","ok"]],"raw":{"z":1,"a":[1.0,-2,"x"]}})"));
  ASSERT_TRUE(msg) << msg.error().detail;
  ASSERT_EQ(msg->blocks.size(), 2u);
  // Null is a value here, so a null input counts as present.
  EXPECT_TRUE(std::get<BlockToolCall>(msg->blocks[0]).input.is_null());
  EXPECT_FALSE(std::get<BlockToolResult>(msg->blocks[1]).is_error);
  ASSERT_TRUE(msg->raw);
  // A generic value keeps its member order and tells floats from integers.
  EXPECT_EQ(write(*msg->raw), R"({"z":1,"a":[1.0,-2,"x"]})");
  // The second block was read from an array without is_error, yet is written as an object with the
  // default spelled out.
  EXPECT_EQ(write(msg->blocks), R"([{"type":"tool_call","id":"t1","name":"list","input":null},)"
                                R"({"type":"tool_result","id":"t1","content":"ok","is_error":false}])");
  auto no_raw = zav::json::decode<ChatMsg>(*zav::json::parse(R"(["user",[]])"));
  ASSERT_TRUE(no_raw);
  EXPECT_FALSE(no_raw->raw);
}

TEST(JsonRoundTrip, ObjectWriterAppendsMembers) {
  std::string out;
  zav::json::ObjectWriter w(out);
  const AuthMode ask{AuthAsk{}};  // named: g++ 12 misreads the inlined destructor of a temporary variant
  w.member("port", std::uint16_t{22}).member("auth", ask).member("name", "a\"b");
  // raw_member puts the text in unquoted and unescaped, so the caller must pass complete JSON.
  w.member("none", std::optional<int>{}).raw_member("raw", "[1]");
  // Adds the closing brace; until then out is not a complete object.
  w.close();
  EXPECT_EQ(out, R"({"port":22,"auth":{"type":"ask"},"name":"a\"b","none":null,"raw":[1]})");
}

TEST(JsonRoundTrip, EnumTexts) {
  EXPECT_EQ(zav::json::to_text(Protocol::FtpsImplicit), "ftps_implicit");
  EXPECT_EQ(zav::json::from_text<Protocol>("webdavs"), Protocol::Webdavs);
  // Enum names match by exact case, and an unknown one gives an empty result.
  EXPECT_FALSE(zav::json::from_text<Protocol>("SFTP"));
}

// Every cut-short form of a written record fails with a placed message; none reads as a record.
TEST(JsonRoundTrip, EveryPrefixOfAWrittenRecordIsRefused) {
  const std::string text = write(full_profile());
  for (std::size_t n = 0; n < text.size(); ++n) {
    auto r = read<Profile>(std::string_view(text).substr(0, n));
    ASSERT_FALSE(r) << n;
    EXPECT_NE(r.error().detail.find(" at line 1 column "), std::string::npos) << r.error().detail;
  }
  EXPECT_TRUE(read<Profile>(text));
}

}  // namespace

namespace {

// No text written is invalid UTF-8 (a web view reading it would drop the whole string): bytes that
// are not UTF-8 become U+FFFD, one per ill-formed sequence; valid text is written as it is.
TEST(JsonWriter, TextsThatAreNotUtf8AreWrittenLossily) {
  using zav::json::quoted;
  // 0xe9 would open a three-byte sequence, but a dot follows, so only that byte is replaced and
  // the dot is kept.
  EXPECT_EQ(quoted("caf\xe9.txt"), "\"caf\xef\xbf\xbd.txt\"");
  EXPECT_EQ(quoted("\xff\xfe\n"), "\"\xef\xbf\xbd\xef\xbf\xbd\\n\"");
  // A U+FFFD already in the text is valid and is not replaced again.
  EXPECT_EQ(quoted("caf\xc3\xa9 \xef\xbf\xbd"), "\"caf\xc3\xa9 \xef\xbf\xbd\"");
  // UTF-8 does not allow 0xa0 after 0xed, so the sequence breaks at its first byte and the three
  // bytes are replaced one by one.
  EXPECT_EQ(quoted("\xed\xa0\x80"), "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\"");  // a surrogate
  Profile p;
  p.name = "Latin-1 \xe9";
  // Strings inside a record get the same treatment as a direct call to quoted.
  EXPECT_NE(write(p).find("\"name\":\"Latin-1 \xef\xbf\xbd\""), std::string::npos);
}

}  // namespace
