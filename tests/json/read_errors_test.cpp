// Exact reader messages, with the position where reading stopped, for texts read from storage (text
// mode) and for values parsed earlier (value mode: members by name order, no position).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/json/sample_records.hpp"

namespace {

using zav::json::read;

// Runs tables of bad JSON through the typed reader and compares each message word for word. Two
// helpers turn an outcome into a string: read_error reads the text directly, so its messages can
// carry a line and column, while decode_error parses to a Value first and decodes that, so they
// carry none. run applies a helper to each row of a table, and a read that succeeds yields "(read
// fine)", which fails a row expecting an error. Columns count bytes from 1; column 0 means nothing
// on that line was read yet.
template <class T>
std::string read_error(std::string_view text) {
  auto r = read<T>(text);
  if (r) return "(read fine)";
  // A wrong kind is recorded without leaving the function, so the message is still returned and
  // compared.
  EXPECT_EQ(r.error().kind, zav::CoreError::Kind::Invalid);
  return r.error().detail;
}

// Duplicates are kept while parsing so that decode meets them and reports them itself; otherwise
// parse would refuse the text first, with a position. The "(not json) " prefix keeps a parse
// failure from passing for a decode message in these tables.
template <class T>
std::string decode_error(std::string_view text) {
  auto v = zav::json::parse(text, {.keep_duplicates = true});
  if (!v) return "(not json) " + v.error().detail;
  auto r = zav::json::decode<T>(*v);
  return r ? "(read fine)" : r.error().detail;
}

// Both members only point at text. Rows that use c_str() of a temporary string are valid only
// until the end of the full run(...) call expression, so a table of such rows must be written
// inside that call and not stored in a variable first.
struct Case {
  const char* input;
  const char* expected;
};

// EXPECT_EQ lets the remaining rows run after a mismatch, and the printed input tells which row
// failed. Inputs reach the reader as C strings, so a row cannot hold a raw NUL byte: the text
// would end there.
void run(const std::vector<Case>& cases, const std::function<std::string(std::string_view)>& reader) {
  for (const auto& c : cases)
    EXPECT_EQ(reader(c.input), c.expected) << "input: " << c.input;
}

// The names appear in the exact order the reader lists them, so adding or reordering a protocol
// changes this text. It serves both the text table and the value table below.
constexpr const char* kProtocols =
    "one of `sftp`, `ftp`, `ftps`, `ftps_implicit`, `s3`, `webdavs`, `webdav`, `device`";
constexpr const char* kAuths = "one of `password`, `key_file`, `ask`, `anonymous`, `agent`";

// A wrong scalar is placed at its last byte: in {"port":"x"} the string ends at column 11. A wrong
// array or object is placed before its opening bracket, because its content is not read:
// {"port":[1]} gives column 8, the colon. A missing field is placed at the closing brace, and the
// first one in declaration order is named, so {} reports id. A repeated key is placed just before
// its colon, spaces included, hence 14 without a space and 16 with one in each key.
TEST(JsonReadErrors, SavedSiteText) {
  const std::string unknown_protocol = std::string("unknown variant `SFTP`, expected ") + kProtocols;
  const std::string unknown_auth = std::string("unknown variant `Password`, expected ") + kAuths;
  // The login rows show which object places an error. A missing tag is noticed at the login's own
  // brace, column 21 in the row with only a path. A missing path is noticed later: with key_file
  // followed by another member the position is still the login's brace, 27, but as the last member
  // it is the outer brace, 28. In array form the tag is not counted, so ["key_file"] has length 0.
  // Names are matched by exact case, so SFTP and Password are unknown.
  run(
      {
          {R"({"port":"x"})", R"(invalid type: string "x", expected u16 at line 1 column 11)"},
          {R"({"port":22.0})", "invalid type: floating point `22.0`, expected u16 at line 1 column 12"},
          {R"({"port":2e1})", "invalid type: floating point `20.0`, expected u16 at line 1 column 11"},
          {R"({"port":-1})", "invalid value: integer `-1`, expected u16 at line 1 column 10"},
          {R"({"port":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 13"},
          {R"({"port":null})", "invalid type: null, expected u16 at line 1 column 12"},
          {R"({"port":[1]})", "invalid type: sequence, expected u16 at line 1 column 8"},
          {R"({"keep_deleted_days":4294967296})",
           "invalid value: integer `4294967296`, expected u32 at line 1 column 31"},
          {R"({"favorite":null})", "invalid type: null, expected a boolean at line 1 column 16"},
          {R"({"name":5})", "invalid type: integer `5`, expected a string at line 1 column 9"},
          {R"({"folder":{}})", "invalid type: map, expected a string at line 1 column 10"},
          {"{}", "missing field `id` at line 1 column 2"},
          {R"({"id":"a","name":"n","protocol":"sftp","port":1,"username":"u"})",
           "missing field `host` at line 1 column 63"},
          {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
          {R"({"id" :"a","id" :"b"})", "duplicate field `id` at line 1 column 16"},
          {R"({"protocol":"SFTP"})", (unknown_protocol + " at line 1 column 18").c_str()},
          {R"({"protocol":5})", "expected value at line 1 column 13"},
          {R"({"protocol":{}})", "expected value at line 1 column 14"},
          {R"({"protocol":{"sftp":1}})", "invalid type: integer `1`, expected unit at line 1 column 21"},
          {R"({"protocol":{"sftp":null,"ftp":null}})", "expected value at line 1 column 24"},
          {R"("x")", R"(invalid type: string "x", expected struct Profile at line 1 column 3)"},
          {"true", "invalid type: boolean `true`, expected struct Profile at line 1 column 4"},
          {R"(["a","n",null,"sftp","h",22,"u"])",
           "invalid length 7, expected struct Profile with 21 elements at line 1 column 32"},
          {R"({"auth":{"type":"Password"}})", (unknown_auth + " at line 1 column 26").c_str()},
          {R"({"auth":{"type":"password","type":"ask"}})", "duplicate field `type` at line 1 column 33"},
          {R"({"auth":{"type":1}})",
           "invalid type: integer `1`, expected variant identifier at line 1 column 17"},
          {R"({"auth":"password"})",
           R"(invalid type: string "password", expected internally tagged enum AuthMode at line 1 column 18)"},
          {R"({"auth":{"path":"/k"},"id":"a"})", "missing field `type` at line 1 column 21"},
          // The fields of a login are read once the whole object is seen: the enclosing record places
          // the error, past its own closing brace when the login is its last member.
          {R"({"auth":{"type":"key_file"},"id":"a"})", "missing field `path` at line 1 column 27"},
          {R"({"auth":{"type":"key_file"}})", "missing field `path` at line 1 column 28"},
          {R"({"auth":{"type":"key_file","path":1}})",
           "invalid type: integer `1`, expected a string at line 1 column 37"},
          {R"({"auth":["key_file"]})",
           "invalid length 0, expected struct variant AuthMode::KeyFile with 1 element at line 1 column 21"},
          {R"({"auth":[]})", "missing field `type` at line 1 column 10"},
          {R"({"proxy":{"kind":"SOCKS5"}})",
           "unknown variant `SOCKS5`, expected `socks5` or `http` at line 1 column 25"},
          {R"({"proxy":{"kind":"http","host":"p"}})", "missing field `port` at line 1 column 35"},
          {R"({"proxy":["http","p"]})",
           "invalid length 2, expected struct ProxyConfig with 4 elements at line 1 column 21"},
          {R"({"jump":{"host":"j","port":22,"auth":{"type":"agent"}}})",
           "missing field `username` at line 1 column 54"},
          {"{\n  \"id\": \"a\",\n  \"port\": \"x\"\n}",
           R"(invalid type: string "x", expected u16 at line 3 column 13)"},
          {R"({"id":"a","name":"n","protocol":"sftp","host":"h","port":1,"username":"u","auth":{"type":"ask"}})"
           "\n\n  }",
           "trailing characters at line 3 column 3"},
      },
      read_error<sample::Profile>);
}

// The first part holds the eight elements up to auth and the second adds thirteen more, which
// makes the 21 that Profile declares. The same text must read without the extra element, which
// shows that the error comes from the 22nd and not from a bad value before it.
TEST(JsonReadErrors, SavedSiteArrayTooLong) {
  std::string arr = R"(["a","n",null,"sftp","h",22,"u",{"type":"ask"})";
  arr += ",null,null,null,false,null,null,null,null,null,null,false,0,null";
  EXPECT_EQ(read_error<sample::Profile>(arr + "]"), "(read fine)");
  // The appended text puts a comma at size + 1, a space at size + 2 and the 5 at size + 3. The
  // error points at that extra element, and its length is not reported as it is for a tagged
  // value.
  EXPECT_EQ(read_error<sample::Profile>(arr + ", 5]"),
            "trailing characters at line 1 column " + std::to_string(arr.size() + 3));
}

// Timetable fields are converted after the whole tagged value is seen, so their errors land on the
// enclosing brace: the hour 256 ends at column 49 but is reported at 62. The tag itself is checked
// while reading, so Daily is placed at its own last byte, 38. A default covers only an absent key:
// options may be left out, yet null is refused. In last_run null is allowed, but 1.5 is measured
// against the inner i64.
TEST(JsonReadErrors, ScheduledJobText) {
  run(
      {
          {R"({"id":"a","timetable":{"hour":6,"minute":30}})", "missing field `every` at line 1 column 44"},
          {R"({"id":"a","timetable":{"every":"daily","hour":256,"minute":0}})",
           "invalid value: integer `256`, expected u8 at line 1 column 62"},
          {R"({"id":"a","timetable":["interval",4294967296]})",
           "invalid value: integer `4294967296`, expected u32 at line 1 column 46"},
          {R"({"id":"a","timetable":["interval",5],"options":null})",
           "invalid type: null, expected struct CompareOptions at line 1 column 51"},
          {R"({"id":"a","timetable":{"every":"Daily"}})",
           "unknown variant `Daily`, expected one of `interval`, `daily`, `weekly` at line 1 column 38"},
          {R"({"id":"a","timetable":["interval",5],"options":{"compare_by":"Size"}})",
           "unknown variant `Size`, expected one of `size_time`, `size`, `checksum` at line 1 column 67"},
          {R"({"id":"a","timetable":["interval",5],"options":{"exclude":[1]}})",
           "invalid type: integer `1`, expected a string at line 1 column 60"},
          {R"({"id":"a","timetable":["interval",5],"last_run":1.5})",
           "invalid type: floating point `1.5`, expected i64 at line 1 column 51"},
          {R"({"id":"a","timetable":["interval",5],"created_at":9223372036854775808})",
           "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 69"},
      },
      read_error<sample::ScheduledJob>);
}

// A tagged value read on its own: its fields' errors have no enclosing record to place them.
TEST(JsonReadErrors, TimetableAlone) {
  // Only errors in the fields lose their position here. A missing tag or a null is found while the
  // text is being read and still carries one. In array form the length leaves out the tag, so
  // ["weekly",1,2] counts 2. Too few elements name the variant, while too many give only the
  // expected count, as for ["daily",1,2,3].
  run(
      {
          {R"({"every":"daily","hour":256,"minute":0})", "invalid value: integer `256`, expected u8"},
          {R"({"every":"daily","hour":1})", "missing field `minute`"},
          {R"(["weekly",1,2])",
           "invalid length 2, expected struct variant Timetable::Weekly with 3 elements"},
          {R"(["daily",1,2,3])", "invalid length 3, expected 2 elements in sequence"},
          {R"(["interval"])", "invalid length 0, expected struct variant Timetable::Interval with 1 element"},
          {R"({"hour":1})", "missing field `every` at line 1 column 10"},
          {"null", "invalid type: null, expected internally tagged enum Timetable at line 1 column 4"},
      },
      read_error<sample::Timetable>);
}

// Reading into a plain Value accepts JSON of any shape, so these rows can fail only on syntax,
// number range or nesting depth. Text that stops early gives an EOF message naming what was open,
// while a wrong character gives an error of its own: nul ends too soon, nulx has a bad fourth
// letter.
TEST(JsonReadErrors, Syntax) {
  run(
      {
          {"", "EOF while parsing a value at line 1 column 0"},
          {"   ", "EOF while parsing a value at line 1 column 3"},
          {R"({"id":"a",})", "trailing comma at line 1 column 11"},
          {"[1,]", "trailing comma at line 1 column 4"},
          {R"({"a" 1})", "expected `:` at line 1 column 6"},
          {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
          {"[1 2]", "expected `,` or `]` at line 1 column 4"},
          {"{1:2}", "key must be a string at line 1 column 2"},
          {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
          {"[1", "EOF while parsing a list at line 1 column 2"},
          {R"("abc)", "EOF while parsing a string at line 1 column 4"},
          {"nul", "EOF while parsing a value at line 1 column 3"},
          {"nulx", "expected ident at line 1 column 4"},
          {"x", "expected value at line 1 column 1"},
          {"01", "invalid number at line 1 column 2"},
          {"-x", "invalid number at line 1 column 2"},
          {"1.x", "invalid number at line 1 column 3"},
          {"1.", "EOF while parsing a value at line 1 column 2"},
          {"1e+", "EOF while parsing a value at line 1 column 3"},
          {"1e400", "number out of range at line 1 column 5"},
          {"44444550000000000000000000e9223372036854775807", "number out of range at line 1 column 46"},
          {R"("a\qb")", "invalid escape at line 1 column 4"},
          {R"("\u12G4")", "invalid escape at line 1 column 6"},
          {R"("\udc00")", "lone leading surrogate in hex escape at line 1 column 7"},
          {R"("\ud800x")", "unexpected end of hex escape at line 1 column 7"},
          {R"("\ud800\u0041")", "lone leading surrogate in hex escape at line 1 column 13"},
          {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
          {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
          {"\"\xc0\xaf\"", "invalid unicode code point at line 1 column 4"},
          {std::string(200, '[').c_str(), "recursion limit exceeded at line 1 column 128"},
      },
      [](std::string_view t) { return read_error<zav::json::Value>(t); });
}

TEST(JsonReadErrors, IntegersAndFloats) {
  // This is 2 to the power 64, one more than fits, so it is already a float when the target type
  // is checked. The message therefore speaks of a wrong type, not a wrong value.
  EXPECT_EQ(read_error<std::uint64_t>("18446744073709551616"),
            "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 20");
  // One below the smallest signed 64-bit integer, with the same turn to float. The message shows
  // the rounded value, so the final 9 is gone.
  EXPECT_EQ(read_error<std::int64_t>("-9223372036854775809"),
            "invalid type: floating point `-9.223372036854776e18`, expected i64 at line 1 column 20");
  // Zero would fit, but -0 is read as a float to keep its sign, and a float is refused for an
  // integer target.
  EXPECT_EQ(read_error<std::uint8_t>("-0"),
            "invalid type: floating point `-0.0`, expected u8 at line 1 column 2");
  // 256 is still an integer, only too large for eight bits, so this is an invalid value and not an
  // invalid type.
  EXPECT_EQ(read_error<std::uint8_t>("256"), "invalid value: integer `256`, expected u8 at line 1 column 3");
  // An exponent makes the number a float even when its value is whole.
  EXPECT_EQ(read_error<std::uint32_t>("1E2"),
            "invalid type: floating point `100.0`, expected u32 at line 1 column 3");
  EXPECT_EQ(read_error<std::int64_t>("0.000001"),
            "invalid type: floating point `1e-6`, expected i64 at line 1 column 8");
  EXPECT_EQ(read_error<std::int64_t>("1e300"),
            "invalid type: floating point `1e300`, expected i64 at line 1 column 5");
  EXPECT_EQ(read_error<double>(R"("1")"), R"(invalid type: string "1", expected f64 at line 1 column 3)");
  // The text is first read as a string to show that it is well formed; the next check then fails
  // only because of the type asked for.
  EXPECT_EQ(read_error<std::string>(R"("a\"b\\\n\u0001")"), "(read fine)");
  EXPECT_EQ(read_error<std::uint16_t>(R"("a\"b\\\n\u0001")"),
            R"(invalid type: string "a\"b\\\n\u{1}", expected u16 at line 1 column 16)");
  EXPECT_EQ(read_error<std::uint16_t>(R"("\u0000\u007f\u0085\u00e9")"),
            "invalid type: string \"\\0\\u{7f}\\u{85}\u00e9\", expected u16 at line 1 column 26");
  // The brace is looked at but not consumed, so nothing has been read and the column is 0.
  EXPECT_EQ(read_error<std::vector<int>>("{}"), "invalid type: map, expected a sequence at line 1 column 0");
  EXPECT_EQ(read_error<std::vector<std::uint8_t>>("[1, 2,\n 300]"),
            "invalid value: integer `300`, expected u8 at line 2 column 4");
}

// A value built in code may hold bytes that are not UTF-8: the message shows them as \x{..} and
// stays valid text.
TEST(JsonReadErrors, BytesThatAreNotUtf8) {
  // 0xff cannot occur in UTF-8, and 0xc2 opens a two-byte sequence that the end of the string cuts
  // short. Each is shown as one byte, and the letter a stays.
  auto r = zav::json::decode<std::uint16_t>(zav::json::Value(std::string("a\xff\xc2")));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().detail, R"(invalid type: string "a\x{ff}\x{c2}", expected u16)");
}

// Values parsed earlier (command arguments): members taken in name order, no position.
TEST(JsonReadErrors, SavedSiteValue) {
  // The first row has two bad members, port and auth. Auth is reported although port comes first
  // in the text, because members are taken by name; once auth is valid, the second row reaches
  // port. Missing fields still follow declaration order: the row lacking both host and auth names
  // host. A protocol of the wrong shape gets a fuller message here than the "expected value" of
  // the text reader.
  run(
      {
          {R"({"id":"a","name":"n","protocol":"sftp","host":"h","port":70000,"username":"u","auth":"password"})",
           R"(invalid type: string "password", expected internally tagged enum AuthMode)"},
          {R"({"id":"a","name":"n","protocol":"sftp","host":"h","port":70000,"username":"u","auth":{"type":"ask"}})",
           "invalid value: integer `70000`, expected u16"},
          {R"({"id":"a","name":"n","protocol":"sftp","port":1,"username":"u"})", "missing field `host`"},
          {R"({"id":"a","name":"n","protocol":"sftp","host":"h","port":1,"username":"u"})",
           "missing field `auth`"},
          {R"({"protocol":5})", "invalid type: integer `5`, expected string or map"},
          {R"({"protocol":{"sftp":null,"ftp":null}})", "invalid value: map, expected map with a single key"},
          {R"({"protocol":"SFTP"})", (std::string("unknown variant `SFTP`, expected ") + kProtocols).c_str()},
          {R"({"auth":{"type":"key_file"}})", "missing field `path`"},
          {R"({"favorite":null})", "invalid type: null, expected a boolean"},
          {R"({"port":22.0})", "invalid type: floating point `22.0`, expected u16"},
          {"[]", "invalid length 0, expected struct Profile with 21 elements"},
          {"3", "invalid type: integer `3`, expected struct Profile"},
      },
      decode_error<sample::Profile>);
}

TEST(JsonReadErrors, ChatValue) {
  // The repeated role reaches the decoder only because decode_error keeps duplicates. A record
  // given as an array may leave out trailing defaulted fields, here raw, but not blocks, so
  // ["user"] fails with length 1. An array that is too long is refused with its whole length, 4,
  // unlike in text mode, where the surplus is reported as trailing characters.
  run(
      {
          {R"({"blocks":[]})", "missing field `role`"},
          {R"({})", "missing field `role`"},
          {R"({"role":"user"})", "missing field `blocks`"},
          {R"({"role":"user","role":"user","blocks":[]})", "duplicate field `role`"},
          {R"(["user",[],null,1])", "invalid length 4, expected fewer elements in array"},
          {R"(["user"])", "invalid length 1, expected struct ChatMsg with 3 elements"},
          {"1.5", "invalid type: floating point `1.5`, expected struct ChatMsg"},
          {R"({"role":"user","blocks":{}})", "invalid type: map, expected a sequence"},
          {R"({"role":"user","blocks":[{"type":"image"}]})",
           "unknown variant `image`, expected one of `text`, `tool_call`, `tool_result`"},
      },
      decode_error<sample::ChatMsg>);
  // The message uses the variant's declared name, ToolCall, while the input must use the tag text
  // tool_call. A missing input is an error although its type takes any JSON value, null included,
  // because that field has no default. is_error may be absent, but when present it must be a
  // boolean. Lengths leave out the tag: the last tool_result row has five elements and reports 4.
  run(
      {
          {R"({"type":"tool_result","id":"t1","content":{"a":1}})", "invalid type: map, expected a string"},
          {R"({"type":"tool_call","id":"t1","name":"list"})", "missing field `input`"},
          {R"({"type":"Text","text":"x"})",
           "unknown variant `Text`, expected one of `text`, `tool_call`, `tool_result`"},
          {R"({"text":"x"})", "missing field `type`"},
          {R"({"type":"text","type":"text","text":"x"})", "duplicate field `type`"},
          {R"({"type":5})", "invalid type: integer `5`, expected variant identifier"},
          {R"({"type":"tool_result","id":"t1","content":"c","is_error":"no"})",
           R"(invalid type: string "no", expected a boolean)"},
          {"[]", "missing field `type`"},
          {R"(["text"])", "invalid length 0, expected struct variant Block::Text with 1 element"},
          {R"(["tool_call","t1"])",
           "invalid length 1, expected struct variant Block::ToolCall with 3 elements"},
          {R"(["text","a","b"])", "invalid length 2, expected 1 element in sequence"},
          {R"(["tool_result","t1","c",true,1])", "invalid length 4, expected 3 elements in sequence"},
          {"null", "invalid type: null, expected internally tagged enum Block"},
          {"true", "invalid type: boolean `true`, expected internally tagged enum Block"},
          {R"("text")", R"(invalid type: string "text", expected internally tagged enum Block)"},
      },
      decode_error<sample::Block>);
}

}  // namespace
