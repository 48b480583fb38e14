// The conflict details' JSON form, as the `conflict` column holds it.
#include <gtest/gtest.h>

#include "core/store/transfer_job.hpp"

namespace zav {
namespace {

// Pins the text conflict_to_json writes, key order and nulls included, then reads such text back
// and checks the reader's verdict on hand-written input.
TEST(ConflictInfoJson, WritesEveryKeyInOrderWithNullForAbsentTimes) {
  EXPECT_EQ(conflict_to_json(ConflictInfo{10, std::nullopt, 20, std::nullopt}),
            R"({"source_size":10,"source_modified":null,"dest_size":20,"dest_modified":null})");
  ConflictInfo c{10, -3, 20, 1700000000};
  // One time is absent and the other is -3: times are signed, while a size of -1 is refused below.
  EXPECT_EQ(deserialize_conflict_info(conflict_to_json(c)), Result<ConflictInfo>(c));
}

TEST(ConflictInfoJson, ReadsObjectsAndArraysStrictly) {
  struct Case {
    const char* text;
    const char* error;  // nullptr: reads
  };
  // Times may be left out of an object, but an array needs all four elements. Columns point at the
  // last character consumed: 17 is the closing brace of the 17-character object, 44 the closing
  // quote of the repeated key.
  const Case cases[] = {
      {R"({"dest_size":2,"source_size":1,"note":{"x":[1]}})", nullptr},
      {R"([1,null,2,5])", nullptr},
      {R"({"source_size":1})", "missing field `dest_size` at line 1 column 17"},
      {R"({"source_size":1,"dest_size":2,"source_size":3})",
       "duplicate field `source_size` at line 1 column 44"},
      {R"({"source_size":-1,"dest_size":2})",
       "invalid value: integer `-1`, expected u64 at line 1 column 17"},
      {R"([1,null,2])", "invalid length 3, expected struct ConflictInfo with 4 elements at line 1 column 10"},
      {R"({"source_size":1,"dest_size":2} x)", "trailing characters at line 1 column 33"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = deserialize_conflict_info(c.text);
    if (!c.error) {
      EXPECT_TRUE(r) << r.error().detail;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().detail, c.error);
    }
  }
}

}  // namespace
}  // namespace zav
