// The update manifest's reader and the version order.
#include <gtest/gtest.h>

#include "platform/update_manifest.hpp"

namespace zav::platform {
namespace {

TEST(UpdateManifest, ReadsTheDocumentedForm) {
  auto manifest = parse_update_manifest(R"({"version":"0.3.8","notes":"Faster uploads.",
      "pub_date":"2027-01-01T12:00:00Z","platforms":{"linux-x86_64":{"url":"https://a.example/zav",
      "signature":"c2ln","size":1234},"linux-aarch64":{"url":"https://a.example/zav-arm","signature":"eA==",
      "size":5}}})");
  // Asserted, not expected, because the lines below dereference the result.
  ASSERT_TRUE(manifest) << manifest.error().message();
  EXPECT_EQ(manifest->version, "0.3.8");
  EXPECT_EQ(manifest->notes, "Faster uploads.");
  EXPECT_EQ(manifest->pub_date, "2027-01-01T12:00:00Z");
  // Both platforms are kept, whichever machine the test runs on; choosing one is not the parser's
  // work.
  ASSERT_EQ(manifest->platforms.size(), 2u);
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").url, "https://a.example/zav");
  EXPECT_EQ(manifest->platforms.at("linux-x86_64").size, 1234u);
  // Notes and date may be missing or null.
  EXPECT_TRUE(parse_update_manifest(R"({"version":"1","notes":null,"platforms":{}})"));
}

TEST(UpdateManifest, RefusesWhatItCannotTrust) {
  struct Case {
    const char* text;
    const char* message;
  };
  // The position is part of the text. A missing field is noticed where its object closes:
  // {"platforms":{}} is 16 characters long, hence column 16. A repeated field is noticed at the
  // end of its second name, here column 26. A null message means that only the kind of error is
  // checked.
  const Case cases[] = {
      {R"({"platforms":{}})",
       "the update manifest is not valid: missing field `version` at line 1 column 16"},
      {R"({"version":"0.3.8-beta","platforms":{}})",
       "the update's version 0.3.8-beta is not a version number"},
      {R"({"version":"1.2","platforms":{"linux-x86_64":{"url":"u","signature":"s"}}})",
       "the update manifest is not valid: missing field `size` at line 1 column 72"},
      {R"({"version":"1.2","version":"1.3","platforms":{}})",
       "the update manifest is not valid: duplicate field `version` at line 1 column 26"},
      {"not json", nullptr},
  };
  for (const Case& c : cases) {
    auto manifest = parse_update_manifest(c.text);
    ASSERT_FALSE(manifest) << c.text;
    EXPECT_TRUE(manifest.error().is(CoreError::Kind::Invalid));
    if (c.message) {
      EXPECT_EQ(manifest.error().detail, c.message);
    }
  }
}

TEST(UpdateVersions, CompareNumericallyPartByPart) {
  struct Case {
    const char* a;
    const char* b;
    int order;
  };
  // Missing parts count as zero, so 1.0 equals 1.0.0, but 1.0.1 is above 1.0. Leading zeros do not
  // matter: 010 equals 10.
  const Case cases[] = {
      {"0.3.10", "0.3.9", 1},  {"0.3.9", "0.3.10", -1}, {"1.0", "1.0.0", 0}, {"1.0.1", "1.0", 1},
      {"0.3.7.1", "0.3.7", 1}, {"2", "10", -1},         {"010", "10", 0},    {"0.4.0", "0.3.99", 1},
  };
  for (const Case& c : cases) {
    auto order = compare_versions(c.a, c.b);
    ASSERT_TRUE(order) << c.a << " " << c.b;
    // Only the sign of the result has a meaning, so it is reduced to -1, 0 or 1 before comparing.
    EXPECT_EQ(*order < 0 ? -1 : (*order > 0 ? 1 : 0), c.order) << c.a << " " << c.b;
  }
  // Empty parts, signs, letters and spaces are errors and not low versions, and so is a number too
  // large for 64 bits.
  for (const char* bad :
       {"", "1..2", ".1", "1.", "v1.2", "1.2-rc1", "1.-2", "1.2 ", "+1", "99999999999999999999999"})
    EXPECT_FALSE(compare_versions(bad, "1.0")) << bad;
}

TEST(UpdateManifest, ThisPlatformNamesTheMachine) {
  EXPECT_TRUE(this_update_platform().starts_with("linux-"));
  // "linux-" has six characters, so a longer name proves that something follows it.
  EXPECT_GT(this_update_platform().size(), 6u);
}

}  // namespace
}  // namespace zav::platform
