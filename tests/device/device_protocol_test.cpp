// The device protocol's texts: request objects, error replies and the strict reading of answers.
#include <gtest/gtest.h>

#include "core/fs/device/device_protocol.hpp"

namespace zav::device {
namespace {

// Pins the texts the device protocol sends and the answers it accepts, without a server. Requests
// come from DeviceRequest's named constructors and are compared as exact JSON text. A failed reply
// goes through two steps: the message is taken from the body, then the status chooses the kind.
// Successful replies are read into a Result, and a body that breaks the format is a Database
// error. One malformed entry fails a whole list, while a well-formed entry with an unusable name
// is just left out.
TEST(DeviceRequestText, KeysInByteOrderAndOnlyTheOperationsOwn) {
  const std::uint8_t abc[] = {'a', 'b', 'c'};
  struct Case {
    DeviceRequest request;
    std::string_view text;
  };
  // Fields an operation does not use are left out, but those it uses are written even when false
  // or empty: the last case still carries "data" and "truncate". The three bytes of abc become the
  // four characters YWJj.
  const Case cases[] = {
      {DeviceRequest::home(), R"({"op":"home"})"},
      {DeviceRequest::on("list", "/a \"b\""), R"({"op":"list","path":"/a \"b\""})"},
      {DeviceRequest::rename("/a", "/b"), R"({"op":"rename","path":"/a","to":"/b"})"},
      {DeviceRequest::read("/f", 7, 1048576), R"({"len":1048576,"offset":7,"op":"read","path":"/f"})"},
      {DeviceRequest::write("/f", 0, true, abc),
       R"({"data":"YWJj","offset":0,"op":"write","path":"/f","truncate":true})"},
      {DeviceRequest::write("/f", 9, false, {}),
       R"({"data":"","offset":9,"op":"write","path":"/f","truncate":false})"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(device_request_text(c.request), c.text);
  // A full chunk's Base64 text.
  const std::vector<std::uint8_t> chunk(kDeviceChunk, 0);
  // Base64 turns three bytes into four characters and pads the last group. 1048576 bytes are
  // 349525 full groups and one byte over, so 349526 groups of four: 1398104.
  EXPECT_EQ(DeviceRequest::write("/f", 0, true, chunk).data->size(), 1398104u);
}

TEST(DeviceErrors, MessageAndKindByStatus) {
  struct Case {
    std::uint16_t status;
    std::string_view body;
    CoreError::Kind kind;
    std::string_view detail;
  };
  // A 404 loses the prefix "not found: " and keeps the path; the match is case-sensitive, so "Not
  // found: /a" stays whole. Unknown keys are ignored. The fallback text stands in when the body is
  // no JSON object, when the message is not a string or when the key appears twice. 502, 503 and
  // 504 count as Connection, and statuses without a kind of their own as Protocol.
  const Case cases[] = {
      {404, R"({"message":"not found: /a/b"})", CoreError::Kind::NotFound, "/a/b"},
      {404, R"({"message":"not found: "})", CoreError::Kind::NotFound, ""},
      {404, R"({"message":"Not found: /a"})", CoreError::Kind::NotFound, "Not found: /a"},
      {401, R"({"message":"session expired","extra":[1]})", CoreError::Kind::Auth, "session expired"},
      {403, R"({"message":"no"})", CoreError::Kind::Permission, "no"},
      {502, R"({"message":"offline"})", CoreError::Kind::Connection, "offline"},
      {503, R"({"message":"x"})", CoreError::Kind::Connection, "x"},
      {504, "", CoreError::Kind::Connection, "the request failed"},
      {500, "<html>oops</html>", CoreError::Kind::Protocol, "the request failed"},
      {500, R"({"message":42})", CoreError::Kind::Protocol, "the request failed"},
      {400, R"(["message"])", CoreError::Kind::Protocol, "the request failed"},
      {409, R"({"message":"a","message":"b"})", CoreError::Kind::Protocol, "the request failed"},
      {301, R"({"message":"moved"})", CoreError::Kind::Protocol, "moved"},
  };
  for (const Case& c : cases) {
    const CoreError e = device_status_error(c.status, device_error_message(c.body));
    EXPECT_EQ(e.kind, c.kind) << c.status << " " << c.body;
    EXPECT_EQ(e.detail, c.detail) << c.status << " " << c.body;
  }
}

TEST(DeviceReplies, EntriesReadStrictlyAsObjectsOrNineValueArrays) {
  // An array holds name, path, kind, size, modified, permissions, hidden, owner and group, in that
  // order. In an object the optional keys may be missing or null, and both read as no value.
  // Modified may be negative; size may not.
  const std::string_view good =
      R"([{"name":"a","path":"/a","kind":"file","size":3,"hidden":false,"unknown":{"x":1}},
          ["b","/b","dir",0,-5,"rwxr-xr-x",true,"me",null],
          {"name":".c","path":"/.c","kind":"symlink","size":0,"modified":null,"permissions":null,
           "hidden":true,"owner":null,"group":"g"}])";
  auto list = read_device_list(good);
  ASSERT_TRUE(list) << list.error().message();
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ((*list)[0], (Entry{"a", "/a", EntryKind::File, 3, std::nullopt, std::nullopt, false, std::nullopt,
                               std::nullopt}));
  EXPECT_EQ((*list)[1], (Entry{"b", "/b", EntryKind::Dir, 0, -5, "rwxr-xr-x", true, "me", std::nullopt}));
  EXPECT_EQ((*list)[2].group, "g");
  // Names that are no child of the folder are dropped, the rest kept in order.
  auto unsafe = read_device_list(
      R"([["..","/","dir",0,null,null,false,null,null],["a/b","/a/b","file",1,null,null,false,null,null],)"
      R"(["","/x","file",1,null,null,false,null,null],[".","/x","dir",0,null,null,true,null,null],)"
      R"(["n\u0000ul","/n","file",1,null,null,false,null,null],["ok","/ok","file",1,null,null,false,null,null]])");
  ASSERT_TRUE(unsafe) << unsafe.error().message();
  ASSERT_EQ(unsafe->size(), 1u);
  EXPECT_EQ(unsafe->front().name, "ok");

  // An object complete but for its size. Most cases below add a size and one defect, so that a
  // refusal points to that defect.
  const std::string_view entry = R"("name":"a","path":"/a","kind":"file","hidden":false)";
  // 1.0 is refused as a size although its value is whole, and 9223372036854775808 is one past the
  // signed 64-bit maximum. Arrays of eight and of ten values fail alike, as does text after the
  // closing bracket.
  const std::string bad_replies[] = {
      std::string(R"({"a":1})"),
      "[{" + std::string(entry) + "}]",  // no size
      "[{" + std::string(entry) + R"(,"size":-1}])",
      "[{" + std::string(entry) + R"(,"size":1.0}])",
      "[{" + std::string(entry) + R"(,"size":1,"modified":1.5}])",
      "[{" + std::string(entry) + R"(,"size":1,"modified":9223372036854775808}])",
      "[{" + std::string(entry) + R"(,"size":1,"size":2}])",
      R"([{"name":"a","path":"/a","kind":"pipe","size":1,"hidden":false}])",
      R"([["a","/a","file",1,null,null,false,null]])",
      R"([["a","/a","file",1,null,null,false,null,null,null]])",
      "",
      "[] x",
  };
  for (const std::string& bad : bad_replies) {
    auto r = read_device_list(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Database) << bad;
  }
}

TEST(DeviceReplies, StatHomeAndUnusedAnswers) {
  // Spaces around the value are allowed, and null means that there is no such entry.
  EXPECT_EQ(read_device_stat(" null ").value(), std::nullopt);
  EXPECT_EQ(
      read_device_stat(R"({"name":"a","path":"/a","kind":"dir","size":0,"hidden":false})")->value().kind,
      EntryKind::Dir);
  EXPECT_EQ(read_device_home(R"("C:/Users/me")").value(), "C:/Users/me");
  EXPECT_EQ(read_device_home(R"("")").value(), "");
  // Valid JSON that is not a string falls back to "/", while an empty string is kept as it is.
  // Text that is not JSON remains an error, as the loop below checks.
  EXPECT_EQ(read_device_home("42").value(), "/");
  EXPECT_EQ(read_device_home("{}").value(), "/");
  EXPECT_TRUE(check_device_json("null"));
  // Nothing, blanks, an open brace, a cut-off word and two values in a row: an answer must be
  // exactly one complete JSON value, even where its content is not used.
  for (const std::string_view bad : {"", "   ", "{", "nul", "1 2"}) {
    EXPECT_EQ(check_device_json(bad).error().kind, CoreError::Kind::Database) << bad;
    EXPECT_EQ(read_device_home(bad).error().kind, CoreError::Kind::Database) << bad;
  }
}

}  // namespace
}  // namespace zav::device
