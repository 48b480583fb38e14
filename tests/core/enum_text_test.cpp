// The completeness check of enumeration tables: a row per value in order, and nothing after the
// last row (checked at compile time; these asserts are the test).
#include "core/enum_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>

namespace zav {
namespace {

enum class Whole : std::uint8_t { A, B };
enum class Appended : std::uint8_t { A, B, AddedLater };
enum class Reordered : std::uint8_t { A, B };

}  // namespace

template <>
struct EnumTexts<Whole> {
  static constexpr EnumText<Whole> values[] = {{Whole::A, "a"}, {Whole::B, "b"}};
};
template <>
struct EnumTexts<Appended> {
  static constexpr EnumText<Appended> values[] = {{Appended::A, "a"}, {Appended::B, "b"}};
};
template <>
struct EnumTexts<Reordered> {
  static constexpr EnumText<Reordered> values[] = {{Reordered::B, "b"}, {Reordered::A, "a"}};
};

namespace {

static_assert(enum_texts_complete(Whole::B));
static_assert(!enum_texts_complete(Appended::B), "an enumerator after the last row");
static_assert(!enum_texts_complete(Appended::AddedLater), "a row short");
static_assert(!enum_texts_complete(Reordered::B), "rows out of order");

TEST(EnumTexts, TextsBothWays) {
  EXPECT_EQ(to_text(Whole::B), "b");
  EXPECT_EQ(from_text<Whole>("a"), Whole::A);
  EXPECT_EQ(from_text<Whole>("A"), std::nullopt);
  EXPECT_EQ(to_text(static_cast<Whole>(7)), "");
}

}  // namespace
}  // namespace zav
