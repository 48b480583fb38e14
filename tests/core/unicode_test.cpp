// Sorting by name regardless of case: full lower-casing, then UTF-8 bytes.
#include <gtest/gtest.h>

#include "core/text/unicode.hpp"

namespace zav::text {
namespace {

TEST(LowercaseLess, CaseBlindByteOrder) {
  struct Case {
    std::string_view a, b;
    bool less;
  } const cases[] = {
      {"alpha", "Beta", true},
      {"Beta", "alpha", false},
      {"Site", "site", false},
      {"site", "Site", false},
      {"ab", "abc", true},
      {"abc", "ab", false},
      {"zeta", "\xc3\xa9t\xc3\xa9", true},  // "été" last
      {"9", "a", true},
      {"", "a", true},
      {"a", "a", false},
      // A capital sigma at a word's end lowers to the final sigma, which sorts before the medial one.
      {"\xce\xa3\xce\x91\xce\xa3", "\xcf\x83\xce\xb1\xcf\x83", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(lowercase_less(c.a, c.b), c.less) << c.a << " < " << c.b;
}

}  // namespace
}  // namespace zav::text
