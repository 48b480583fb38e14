// The JSON that the compare and sync commands read: sides, directions, options and items.
#include <gtest/gtest.h>

#include "core/json/json.hpp"
#include "core/json/store_records.hpp"
#include "core/sync/diff_item.hpp"

namespace zav::test {
namespace {

// Feeds literal JSON to json::read and compares the outcome with plain structs, or checks the
// exact text of json::write. Together the tests fix the field names, their written order, the
// defaults and the refusals. Refusals go through read_error, which returns "read" when the input
// was accepted by mistake, so the check for a message then fails.
template <class T>
std::string read_error(std::string_view text) {
  auto r = json::read<T>(text);
  return r ? "read" : r.error().message();
}

TEST(SyncJson, Endpoint) {
  EXPECT_EQ(json::read<Endpoint>(R"({"path":"/a"})"), (Endpoint{std::nullopt, "/a"}));
  // A null profile equals an absent one, and unknown fields are passed over.
  EXPECT_EQ(json::read<Endpoint>(R"({"path":"/a","profile_id":null,"other":1})"),
            (Endpoint{std::nullopt, "/a"}));
  // The array form takes the fields in declared order, profile first.
  EXPECT_EQ(json::read<Endpoint>(R"(["p","/b"])"), (Endpoint{"p", "/b"}));
  EXPECT_EQ(json::write(Endpoint{"p", "/b"}), R"({"profile_id":"p","path":"/b"})");
  // A missing field is noticed at the closing brace, column 18. A repeated one is noticed at the
  // end of its second key, column 19.
  EXPECT_EQ(read_error<Endpoint>(R"({"profile_id":"p"})"),
            "invalid input: missing field `path` at line 1 column 18");
  EXPECT_EQ(read_error<Endpoint>(R"({"path":"/a","path":"/b"})"),
            "invalid input: duplicate field `path` at line 1 column 19");
}

TEST(SyncJson, DirectionAndCompareBy) {
  EXPECT_EQ(json::read<SyncDirection>(R"("both")"), SyncDirection::Both);
  // A variant may also come as an object with one key and a null value. Letter case counts in
  // variant names.
  EXPECT_EQ(json::read<SyncDirection>(R"({"right_to_left":null})"), SyncDirection::RightToLeft);
  EXPECT_NE(read_error<SyncDirection>(R"("Both")").find("unknown variant `Both`"), std::string::npos);
  EXPECT_EQ(json::read<CompareBy>(R"({"checksum":null})"), CompareBy::Checksum);
}

TEST(SyncJson, CompareOptionsDefaults) {
  EXPECT_EQ(json::read<CompareOptions>("{}"), (CompareOptions{CompareBy::SizeTime, 2, false, {}}));
  // In the array form the values are mode, tolerance, hidden and excludes.
  EXPECT_EQ(json::read<CompareOptions>(R"(["size",61,true,["*.tmp"]])"),
            (CompareOptions{CompareBy::Size, 61, true, {"*.tmp"}}));
  // A fraction is refused, not rounded.
  EXPECT_NE(read_error<CompareOptions>(R"({"tolerance_secs":1.5})").find("expected i64"), std::string::npos);
}

TEST(SyncJson, DiffItemRoundTrip) {
  DiffItem i{"a/b", DiffStatus::LeftNewer, Side{false, 3, 17}, std::nullopt, SyncAction::CopyRight};
  // An absent side is written as null, but reading also accepts the field being left out. Status
  // and action have no such leniency.
  const std::string text = json::write(i);
  EXPECT_EQ(text, R"({"rel_path":"a/b","status":"left_newer","left":{"is_dir":false,"size":3,"modified":17},)"
                  R"("right":null,"action":"copy_right"})");
  EXPECT_EQ(json::read<DiffItem>(text), i);
  // Sides may be absent, a side's time too.
  EXPECT_EQ(json::read<DiffItem>(
                R"({"rel_path":"x","status":"same","action":"skip","right":{"is_dir":true,"size":0}})"),
            (DiffItem{"x", DiffStatus::Same, std::nullopt, Side{true, 0, std::nullopt}, SyncAction::Skip}));
  EXPECT_NE(read_error<DiffItem>(R"({"rel_path":"x","status":"same"})").find("missing field `action`"),
            std::string::npos);
  EXPECT_NE(read_error<DiffItem>(R"({"rel_path":"x","status":"same","action":"skip","action":"skip"})")
                .find("duplicate field `action`"),
            std::string::npos);
  EXPECT_NE(read_error<DiffItem>(R"({"rel_path":"x","status":"same","action":"skip","left":{"size":1}})")
                .find("missing field `is_dir`"),
            std::string::npos);
}

}  // namespace
}  // namespace zav::test
