// UTF-8 well-formedness: the forms a decoder must refuse.
#include <gtest/gtest.h>

#include "core/text/utf8.hpp"

namespace zav::text {
namespace {

TEST(Utf8, WellFormedness) {
  const std::pair<std::string_view, bool> cases[] = {
      {"", true},
      {"plain", true},
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", true},  // é € 😀
      {"\xff", false},
      {"\xc3", false},              // cut short
      {"\xc0\xaf", false},          // overlong "/"
      {"\xed\xa0\x80", false},      // a surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
  };
  for (const auto& [s, ok] : cases)
    EXPECT_EQ(is_valid_utf8(s), ok) << testing::PrintToString(s);
}

}  // namespace
}  // namespace zav::text
