// The page's TypeScript types follow the records' own JSON declarations: optional and defaulted
// keys, lists, maps, enumerations, tagged variants, and a clash of two types under one name.
#include <gtest/gtest.h>

#include <map>

#include "desktop/commands/registry.hpp"

namespace zav::test_page_types {

// Sample types that, between them, reach the different forms a JSON declaration can take on the
// page. The specialisations of Enum, Tagged and Record describe them, the commands below mention
// them in their signatures, and the registry turns those signatures into TypeScript text. Types
// reached on the way are collected in a PageTypes, which holds the declarations and any name
// clash, so the shapes must be asked for before either is read.
enum class Colour { Red, Dark };
enum class Mode { Fast, Slow };
struct Plain {};
struct Keyed {
  std::string path;
};
using Choice = std::variant<Plain, Keyed>;
struct Item {
  std::string name;
  // An optional without omit_null stays a required key, "size: number | null"; note has omit_null
  // and becomes "note?: string".
  std::optional<std::uint64_t> size;
  std::optional<std::string> note;
  std::vector<std::optional<Colour>> colours;
  std::map<std::string, Mode, std::less<>> modes;
  json::Value raw;
  Choice choice;
};
// Used as arguments, where an optional may be left out or null: "secret?: string | null". The
// defaulted remember may be left out but not null.
struct FindArgs {
  std::string sessionId;
  std::optional<std::string> secret;
  bool remember = false;
  std::vector<Item> items;
};
namespace other {
// Shares its declared name with the outer Item but has other fields, which is the clash the second
// test needs.
struct Item {
  int n = 0;
};
}  // namespace other

}  // namespace zav::test_page_types

namespace tp = zav::test_page_types;
template <>
struct zav::json::Enum<tp::Colour> {
  static constexpr std::string_view name = "Colour";
  // The quotes inside the text check that it is escaped in the TypeScript literal.
  static constexpr EnumText<tp::Colour> values[] = {{tp::Colour::Red, "red"},
                                                    {tp::Colour::Dark, "dark \"blue\""}};
};
template <>
struct zav::json::Enum<tp::Mode> {
  // There is no name here, so the values are written out where the type is used: "fast" | "slow".
  static constexpr EnumText<tp::Mode> values[] = {{tp::Mode::Fast, "fast"}, {tp::Mode::Slow, "slow"}};
};
template <>
struct zav::json::Tagged<tp::Choice> {
  static constexpr std::string_view name = "Choice", tag = "kind";
  static auto alternatives() {
    // The first text is the value of "kind" on the page. Plain has no fields, so its variant holds
    // the tag alone.
    return std::tuple{alternative<tp::Plain>("plain", "Plain"),
                      alternative<tp::Keyed>("key-file", "Keyed", field("path", &tp::Keyed::path))};
  }
};
template <>
struct zav::json::Record<tp::Item> {
  static constexpr std::string_view name = "Item";
  static auto fields() {
    using I = tp::Item;
    return std::tuple{
        field("name", &I::name),       field("size", &I::size),   field("note", &I::note, omit_null),
        field("colours", &I::colours), field("modes", &I::modes), field("raw", &I::raw),
        field("choice", &I::choice)};
  }
};
template <>
struct zav::json::Record<tp::FindArgs> {
  static constexpr std::string_view name = "FindArgs";
  static auto fields() {
    using A = tp::FindArgs;
    return std::tuple{field("sessionId", &A::sessionId), field("secret", &A::secret),
                      field("remember", &A::remember, defaulted), field("items", &A::items)};
  }
};
template <>
struct zav::json::Record<tp::other::Item> {
  static constexpr std::string_view name = "Item";
  static auto fields() { return std::tuple{field("n", &tp::other::Item::n)}; }
};

namespace zav::test_page_types {
namespace {

using desktop::CommandContext;

// Only the signature matters, as the tests never run the command. The Task and Result wrappers
// drop away, leaving "Item[]" as the answer.
Task<Result<std::vector<Item>>> find(CommandContext&, FindArgs) {
  co_return std::vector<Item>{};
}
Result<void> ping(CommandContext&) {
  return {};
}
Result<other::Item> clash(CommandContext&) {
  return other::Item{};
}

TEST(PageTypes, FollowTheJsonDeclarations) {
  desktop::CommandRegistry t;
  t.task<&find>("find_items");
  t.sync<&ping>("ping-me");
  t.event<Choice>("choice");
  // An event without a payload is typed as null, like the answer of a command returning
  // Result<void>.
  t.event<void>("sites-changed");
  desktop::PageTypes types;
  // This call also fills types, which the later checks of problems() and declarations() read.
  const auto commands = t.command_shapes(types);
  const auto events = t.event_shapes(types);
  EXPECT_EQ(types.problems(), "");
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].name, "find_items");
  EXPECT_EQ(commands[0].runs, desktop::Runs::Task);
  EXPECT_EQ(commands[0].args,
            "{ sessionId: string; secret?: string | null; remember?: boolean; items: Item[]; }");
  EXPECT_EQ(commands[0].answer, "Item[]");
  EXPECT_EQ(commands[1].runs, desktop::Runs::Sync);
  // A command without arguments takes an object that may hold no keys.
  EXPECT_EQ(commands[1].args, "Record<string, never>");
  EXPECT_EQ(commands[1].answer, "null");
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, "Choice");
  EXPECT_EQ(events[1].payload, "null");
  // FindArgs is missing because arguments are spelled out in the command's shape, and Mode because
  // it has no name. Colour is there only through Item, so nested types are followed.
  EXPECT_EQ(types.declarations(),
            "export type Choice =\n"
            "  | { kind: \"plain\"; }\n"
            "  | { kind: \"key-file\"; path: string; };\n\n"
            "export type Colour = \"red\" | \"dark \\\"blue\\\"\";\n\n"
            "export interface Item {\n"
            "  name: string;\n"
            "  size: number | null;\n"
            "  note?: string;\n"
            "  colours: (Colour | null)[];\n"
            "  modes: Record<string, \"fast\" | \"slow\">;\n"
            "  raw: unknown;\n"
            "  choice: Choice;\n"
            "}\n\n");
}

TEST(PageTypes, TwoTypesUnderOneNameAreReported) {
  desktop::CommandRegistry t;
  t.task<&find>("find_items");
  t.sync<&clash>("clash");
  desktop::PageTypes types;
  // Called for its effect on types; the shapes themselves are not needed.
  t.command_shapes(types);
  EXPECT_EQ(types.problems(), "two types are named Item\n");
}

TEST(PageTypes, KeysThatAreNotIdentifiersAreQuoted) {
  EXPECT_EQ(desktop::ts_key("sessionId"), "sessionId");
  // The hyphen, the leading digit and the empty key below each rule out a bare identifier.
  EXPECT_EQ(desktop::ts_key("sites-changed"), "\"sites-changed\"");
  EXPECT_EQ(desktop::ts_key("1st"), "\"1st\"");
  EXPECT_EQ(desktop::ts_key(""), "\"\"");
}

}  // namespace
}  // namespace zav::test_page_types
