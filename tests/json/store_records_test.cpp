// The stored records as declared in core/json/store_records.hpp: settings, scheduled jobs and the
// transfer job's written form, against the texts and defaults their users rely on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json/store_records.hpp"

namespace {

using zav::json::read;
using zav::json::write;

// Gives the error detail as plain text, so one comparison checks both that the read failed and
// why. A read that succeeds gives "(read fine)", which equals none of the expected messages and so
// fails the test.
template <class T>
std::string read_error(std::string_view text) {
  auto r = read<T>(text);
  return r ? "(read fine)" : r.error().detail;
}

struct Case {
  std::string input;
  std::string expected;
};

// Compared byte for byte with what write gives, so the order of the keys counts as much as their
// values. Optional members that hold nothing are written as null and empty lists as [], not left
// out.
constexpr const char* kDefaultSettings =
    R"({"maxConcurrent":10,"maxPerServer":6,"maxAttempts":5,"defaultConflictPolicy":"ask",)"
    R"("verifyByDefault":false,"showHidden":false,"connectTimeoutSecs":20,"theme":"system",)"
    R"("aiConnections":[],"aiActive":null,"hoverPreview":true,"autoUpdate":true,"updateUrl":null,)"
    R"("limitsVersion":1,"uploadLimitKbps":0,"downloadLimitKbps":0,"limitSchedule":null,"notify":true,)"
    R"("watches":[],"siteSync":null,"orgServerUrl":null,"remoteAccess":{"enabled":false,"folders":[]}})";

// Gives every member except limitsVersion a value other than its default. A member that write
// drops or read ignores would come back as the default and break the round trip, so a new setting
// needs a line here as well.
zav::Settings full_settings() {
  zav::Settings s;
  s.maxConcurrent = 100;
  s.maxPerServer = 1;
  s.maxAttempts = 1;
  s.defaultConflictPolicy = zav::ConflictPolicy::OverwriteIfNewer;
  s.verifyByDefault = true;
  s.showHidden = true;
  s.connectTimeoutSecs = 2;
  s.theme = zav::Theme::Dark;
  s.aiConnections = {{"a1", "Mine", zav::AiProvider::OpenaiCompatible, "http://127.0.0.1:1/v1", ""}};
  s.aiActive = "a1";
  s.hoverPreview = false;
  s.autoUpdate = false;
  s.updateUrl = "https://example.org/u";
  // The largest 64-bit unsigned value, 2^64 - 1. It comes back unchanged only if neither direction
  // passes it through a signed integer or a double.
  s.uploadLimitKbps = 18446744073709551615u;
  s.downloadLimitKbps = 7;
  s.limitSchedule = zav::LimitSchedule{22, 6};
  s.notify = false;
  // The watch is switched off because a watch read without the key is on; with true here a lost
  // key would go unnoticed.
  s.watches = {{"w1", "/home/me/in", "p1", "/up", false, {"*.tmp", "~*"}}};
  s.siteSync = zav::SiteSyncConfig{"p1", "/sites.zav", true, -3};
  s.orgServerUrl = "https://org.example";
  s.remoteAccess = {true, {{"docs", "/home/me/docs", true}}};
  return s;
}

TEST(JsonStoreRecords, SettingsWrittenWithEveryKey) {
  EXPECT_EQ(write(zav::Settings{}), kDefaultSettings);
  zav::Settings s = full_settings();
  // The round trip compares the records, not their texts, so it relies on the equality of Settings
  // covering the nested lists and optionals.
  auto back = read<zav::Settings>(write(s));
  ASSERT_TRUE(back) << back.error().detail;
  EXPECT_EQ(*back, s);
  // The array form, ending early: the rest takes the defaults.
  auto short_array = read<zav::Settings>("[3, 2]");
  // An array fills the members in the order they are declared: 3 goes to maxConcurrent and 2 to
  // maxPerServer. connectTimeoutSecs was not reached and keeps its default of 20.
  ASSERT_TRUE(short_array) << short_array.error().detail;
  EXPECT_EQ(short_array->maxConcurrent, 3u);
  EXPECT_EQ(short_array->maxPerServer, 2u);
  EXPECT_EQ(short_array->connectTimeoutSecs, 20u);
  // The exception among the defaults: a new Settings writes limitsVersion 1, but text that doesn't
  // carry the value reads as 0. Giving both the same default would break this line or the first
  // comparison.
  EXPECT_EQ(short_array->limitsVersion, 0u);
}

TEST(JsonStoreRecords, SettingsLenientWhereAllowed) {
  // Each part tests one freedom: a watch without enabled and exclude, unknown keys at the top and
  // inside a watch, a null optional, an hour of 24, and a shared folder given as an array of two,
  // without its last element.
  auto s = read<zav::Settings>(
      R"({"watches":[{"id":"w","localPath":"/l","profileId":"p","remotePath":"/r","note":{"x":1}}],)"
      R"("future":[1,2],"siteSync":null,"limitSchedule":{"fromHour":24,"toHour":0},)"
      R"("remoteAccess":{"folders":[["d","/d"]]}})");
  ASSERT_TRUE(s) << s.error().detail;
  ASSERT_EQ(s->watches.size(), 1u);
  EXPECT_TRUE(s->watches[0].enabled);
  EXPECT_TRUE(s->watches[0].exclude.empty());
  EXPECT_FALSE(s->siteSync);
  EXPECT_EQ(s->limitSchedule, (zav::LimitSchedule{24, 0}));
  EXPECT_EQ(s->remoteAccess.folders, (std::vector<zav::SharedFolder>{{"d", "/d", false}}));
  std::string text = write(*s);
  // Unknown keys are skipped on reading and not kept, so reading a text and writing it again loses
  // them.
  EXPECT_EQ(text.find("future"), std::string::npos);
  EXPECT_EQ(text.find("note"), std::string::npos);
  auto sync = read<zav::Settings>(R"({"siteSync":{"profileId":"p","path":"/f","lastSync":null}})");
  ASSERT_TRUE(sync);
  ASSERT_TRUE(sync->siteSync);
  // A null lastSync reads as an empty optional, and a missing includePasswords as false.
  EXPECT_FALSE(sync->siteSync->lastSync);
  EXPECT_FALSE(sync->siteSync->includePasswords);
}

TEST(JsonStoreRecords, SettingsUnreadable) {
  // Columns count from 1 and usually name the last character taken in. In the first case the inner
  // object closes at column 31, where the missing toHour is noticed; 300 ends at column 32. A null
  // theme is instead reported at its first character, column 10, and trailing text where it
  // begins. The repeated notify is caught at the end of the second key, before its value is read.
  const std::vector<Case> cases = {
      {R"({"limitSchedule":{"fromHour":1}})", "missing field `toHour` at line 1 column 31"},
      {R"({"limitSchedule":{"fromHour":300,"toHour":1}})",
       "invalid value: integer `300`, expected u8 at line 1 column 32"},
      {R"({"theme":null})", "expected value at line 1 column 10"},
      {R"({"theme":"Dark"})",
       "unknown variant `Dark`, expected one of `system`, `light`, `dark` at line 1 column 15"},
      {R"({"watches":[{"id":"w","localPath":"/l","remotePath":"/r"}]})",
       "missing field `profileId` at line 1 column 57"},
      {R"({"notify":null})", "invalid type: null, expected a boolean at line 1 column 14"},
      {R"({"maxAttempts":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 17"},
      {R"({"maxConcurrent":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 20"},
      {R"({"notify":true,"notify":false})", "duplicate field `notify` at line 1 column 23"},
      {R"({"aiConnections":[["a","n","anthropic","u"]]})",
       "invalid length 4, expected struct AiConnection with 5 elements at line 1 column 43"},
      {R"({"aiConnections":[{"id":"a","name":"n","provider":"Anthropic","baseUrl":"","model":""}]})",
       "unknown variant `Anthropic`, expected `anthropic` or `openai_compatible` at line 1 column 61"},
      {R"({} x)", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_error<zav::Settings>(c.input), c.expected) << c.input;
}

// Builds the object once without each required key in turn, then once with all of them. A key
// added to this list must have a value that reads well, or the last pass fails.
TEST(JsonStoreRecords, ScheduledJobRequiredKeys) {
  const std::vector<std::pair<std::string, std::string>> members = {
      {"id", R"("j")"},
      {"name", R"("n")"},
      {"enabled", "true"},
      {"left", R"({"path":"/a"})"},
      {"right", R"({"profile_id":"p","path":"/b"})"},
      {"mode", R"("both")"},
      {"timetable", R"({"every":"interval","minutes":5})"},
  };
  // The bound is <= on purpose: in the pass where skip equals members.size() nothing is left out,
  // which shows that the other passes fail only for the missing key.
  for (std::size_t skip = 0; skip <= members.size(); ++skip) {
    std::string text = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
      if (i == skip) continue;
      // Only the opening brace is there before the first member, so a length above 1 means a comma
      // is due. Testing i > 0 instead would put a comma first when member 0 is skipped.
      if (text.size() > 1) text += ",";
      text += "\"" + members[i].first + "\":" + members[i].second;
    }
    text += "}";
    auto job = read<zav::ScheduledJob>(text);
    if (skip == members.size()) {
      ASSERT_TRUE(job) << job.error().detail;
      EXPECT_FALSE(job->delete_extra);
      EXPECT_EQ(job->timetable, zav::Timetable(zav::TimetableInterval{5}));
      continue;
    }
    ASSERT_FALSE(job) << text;
    // A missing key is known only at the closing brace, the last character, so its column is the
    // length of the text.
    EXPECT_EQ(job.error().detail,
              "missing field `" + members[skip].first + "` at line 1 column " + std::to_string(text.size()));
  }
}

TEST(JsonStoreRecords, ScheduledJobUnreadable) {
  const std::string head =
      R"({"id":"j","name":"n","enabled":true,"left":{"path":"/a"},"right":{"path":"/b"},)";
  const std::string column = " at line 1 column ";
  // Works out the column from the length of the text up to the character the error names, so a
  // change to head needs no recounting.
  auto at = [&](std::string_view tail) { return std::to_string(head.size() + tail.size()); };
  // The cases about mode and options lack other required keys, yet report the bad value: it is met
  // before the check for missing keys. The bad hour is reported at the very end of the text, not
  // at the -1.
  const std::vector<Case> cases = {
      {head + R"("mode":"Both"})",
       "unknown variant `Both`, expected one of `left_to_right`, `right_to_left`, "
       "`both`" +
           column + at(R"("mode":"Both")")},
      {head + R"("mode":"BOTH"})",
       "unknown variant `BOTH`, expected one of `left_to_right`, `right_to_left`, "
       "`both`" +
           column + at(R"("mode":"BOTH")")},
      {head + R"("timetable":{"every":"daily","hour":-1,"minute":0}})",
       "invalid value: integer `-1`, expected u8" + column +
           at(R"("timetable":{"every":"daily","hour":-1,"minute":0}})")},
      {head + R"("options":{"tolerance_secs":null}})",
       "invalid type: null, expected i64" + column + at(R"("options":{"tolerance_secs":null)")},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_error<zav::ScheduledJob>(c.input), c.expected) << c.input;
  // Unlike Settings, a job's array may not stop before its required members. Five elements are
  // given and the error falls on the closing bracket, column 39.
  EXPECT_EQ(read_error<zav::ScheduledJob>(R"(["j","n",true,{"path":"/a"},["p","/b"]])"),
            "invalid length 5, expected struct ScheduledJob with 12 elements at line 1 column 39");
  // The array form puts profile_id first, so "/a" is taken as the profile and the path is what is
  // missing.
  EXPECT_EQ(read_error<zav::Endpoint>(R"(["/a"])"),
            "invalid length 1, expected struct Endpoint with 2 elements at line 1 column 6");
  // Values beyond any clock's range are kept as they are.
  auto odd = read<zav::ScheduledJob>(
      R"(["j","n",false,[null,"/a"],["p","/b"],"right_to_left",true,[],["weekly",9,24,0],null,null,-7])");
  ASSERT_TRUE(odd) << odd.error().detail;
  // In array form the timetable's kind comes first and its numbers follow. 9, 24 and 0 all fit
  // their types, and no check against a calendar is made.
  EXPECT_EQ(odd->timetable, zav::Timetable(zav::TimetableWeekly{9, 24, 0}));
  EXPECT_EQ(odd->created_at, -7);
}

// Sets only what a new upload needs. The other members keep their defaults, which the written text
// in the next test spells out, such as the state "queued" and the policy "ask".
zav::TransferJob upload() {
  zav::TransferJob j;
  j.id = "9f0c";
  j.profile_id = "p1";
  j.direction = zav::Direction::Upload;
  j.local_path = "/home/me/a.txt";
  j.remote_path = "/srv/a.txt";
  j.priority = -5;
  j.max_attempts = 5;
  j.created_at = 1700000000;
  j.updated_at = 1700000001;
  j.version = 1;
  return j;
}

TEST(JsonStoreRecords, TransferJobWrittenWithEveryMember) {
  EXPECT_EQ(write(upload()),
            R"({"id":"9f0c","parent_id":null,"profile_id":"p1","dest_profile_id":null,"direction":"upload",)"
            R"("local_path":"/home/me/a.txt","remote_path":"/srv/a.txt","is_dir":false,"state":"queued",)"
            R"("bytes_total":null,"bytes_done":0,"priority":-5,"conflict_policy":"ask","verify":false,)"
            R"("attempts":0,"max_attempts":5,"next_attempt_at":null,"error":null,"error_code":null,)"
            R"("conflict":null,"digest":null,"created_at":1700000000,"updated_at":1700000001,)"
            R"("started_at":null,"finished_at":null,"version":1})");
  zav::TransferJob held = upload();
  held.state = zav::JobState::Conflict;
  held.conflict_policy = zav::ConflictPolicy::OverwriteIfNewer;
  // This is 2^63 + 1: too large for a signed 64-bit integer and not exactly representable as a
  // double, so any such detour would change the digits.
  held.bytes_done = 9223372036854775809u;
  held.conflict = zav::ConflictInfo{10, 1699999999, 20, std::nullopt};
  std::string text = write(held);
  // The comma in the searched text makes sure the number ends there and has no further digits.
  EXPECT_NE(text.find(R"("bytes_done":9223372036854775809,)"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("conflict_policy":"overwrite_if_newer")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("conflict":{"source_size":10,"source_modified":1699999999,"dest_size":20,)"
                      R"("dest_modified":null})"),
            std::string::npos)
      << text;
  EXPECT_EQ(write(std::vector<zav::TransferJob>{}), "[]");
  // The engine's event, assembled member by member with "type" first.
  std::string event;
  // The nested job must come out exactly as write gives it alone, hence the comparison built from
  // text. close() ends the outer object after the job's own brace.
  zav::json::ObjectWriter(event).member("type", "job_updated").member("job", held).close();
  EXPECT_EQ(event, R"({"type":"job_updated","job":)" + text + "}");
  auto back = read<zav::TransferJob>(text);
  ASSERT_TRUE(back) << back.error().detail;
  EXPECT_EQ(*back, held);
}

TEST(JsonStoreRecords, EnumerationTextsAreTheStoresOwn) {
  EXPECT_EQ(write(zav::JobState::RetryWait), R"("retry_wait")");
  EXPECT_EQ(write(zav::Direction::Copy), R"("copy")");
  EXPECT_EQ(write(zav::AuthMode::key_file("/k")), R"({"type":"key_file","path":"/k"})");
  EXPECT_EQ(zav::json::from_text<zav::JobState>("cancelled"), zav::JobState::Cancelled);
  // Names match by exact case, and an unknown one gives an empty result rather than a default
  // state.
  EXPECT_FALSE(zav::json::from_text<zav::JobState>("Cancelled"));
  EXPECT_EQ(
      read_error<zav::JobState>(R"("done")"),
      "unknown variant `done`, expected one of `queued`, `preparing`, `active`, `paused`, `retry_wait`, "
      "`verifying`, `completed`, `failed`, `cancelled`, `conflict` at line 1 column 6");
}

}  // namespace
