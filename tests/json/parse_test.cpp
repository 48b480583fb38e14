// The parser on its own: numbers kept as integers or floats, escapes, duplicates, offsets.
#include <gtest/gtest.h>

#include <cmath>

#include "core/json/json.hpp"

namespace {

using zav::json::parse;
using zav::json::Value;

// Feeds short JSON texts to parse and checks the Value that comes back by its kind, its byte
// offsets, its members and the text write makes of it. Writing back shows whether a number kept
// its kind, since 22 and 22.0 must not merge. The last test goes the other way: it builds a Value
// in code, writes it, and parses the result to an equal Value.
TEST(JsonParse, IntegersAndFloatsStayApart) {
  struct Case {
    const char* text;
    Value::Kind kind;
    const char* written;
  };
  // -0 is a float because an integer would lose the sign. 18446744073709551615 is the largest
  // unsigned 64-bit integer; one more becomes a rounded float instead of an error.
  for (const Case& c : std::initializer_list<Case>{
           {"22", Value::Kind::UInt, "22"},
           {"22.0", Value::Kind::Float, "22.0"},
           {"-22", Value::Kind::Int, "-22"},
           {"-0", Value::Kind::Float, "-0.0"},
           {"0", Value::Kind::UInt, "0"},
           {"2E2", Value::Kind::Float, "200.0"},
           {"18446744073709551615", Value::Kind::UInt, "18446744073709551615"},
           {"18446744073709551616", Value::Kind::Float, "1.8446744073709552e19"},
           {"-9223372036854775808", Value::Kind::Int, "-9223372036854775808"},
           {"1e-400", Value::Kind::Float, "0.0"},
           {"0.1", Value::Kind::Float, "0.1"},
           {"123456789012345.6", Value::Kind::Float, "123456789012345.6"},
           {"1e16", Value::Kind::Float, "1e16"},
           {"1e15", Value::Kind::Float, "1000000000000000.0"},
           {"0.00001", Value::Kind::Float, "0.00001"},
       }) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().detail;
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(zav::json::write(*v), c.written) << c.text;
  }
}

TEST(JsonParse, Escapes) {
  auto v = parse(R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u20ac\ud83d\ude00")");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->as_string(), "\"\\/\b\f\n\r\tAé€😀");
  EXPECT_EQ(zav::json::write(*v), "\"\\\"\\\\/\\b\\f\\n\\r\\tAé€😀\"");
}

TEST(JsonParse, DuplicatesRefusedUnlessKept) {
  const char* text = R"({"a":{"b":1,"b":2}})";
  auto refused = parse(text);
  ASSERT_FALSE(refused);
  // Column 15 is the closing quote of the second "b".
  EXPECT_EQ(refused.error().detail, "duplicate field `b` at line 1 column 15");
  auto kept = parse(text, {.keep_duplicates = true});
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->find("a")->members().size(), 2u);
}

TEST(JsonParse, OffsetsOfValuesAndKeys) {
  std::string_view text = R"( {"k" : [1, "two"]} )";
  auto v = parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->begin_offset(), 1u);
  // One space stands on each side, so the object runs from offset 1 to size - 1, end excluded.
  EXPECT_EQ(v->end_offset(), text.size() - 1);
  const auto& m = v->members()[0];
  EXPECT_EQ(text.substr(0, m.key_end), R"( {"k")");
  const Value& two = m.value.items()[1];
  EXPECT_EQ(text.substr(two.begin_offset(), two.end_offset() - two.begin_offset()), R"("two")");
}

TEST(JsonParse, BuiltValues) {
  Value v;
  v.set("b", true);
  v.set("a", Value::array({1, -1, 1.5, "x", nullptr}));
  // Setting b again replaces its value in place, so b is still written first.
  v.set("b", false);
  EXPECT_EQ(zav::json::write(v), R"({"b":false,"a":[1,-1,1.5,"x",null]})");
  EXPECT_EQ(*parse(zav::json::write(v)), v);
  // JSON has no NaN, hence null.
  EXPECT_EQ(zav::json::write(Value(std::nan(""))), "null");
}

}  // namespace
