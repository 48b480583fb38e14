// JsonText<Shape>: an answer whose JSON a body writes itself, for the few answers that are faster or
// simpler written by hand than declared (a long listing written straight into its text, a record
// with a member added). The registry sends the text as it is; the page's generated type is Shape's,
// so Shape must be declared with the same members (a json::Record used only for its type).
//   Task<Result<JsonText<std::vector<ProfileEntry>>>> list(AppState& state);
// The body must write valid JSON of that shape: nothing checks it on the way out.
#pragma once

#include <string>

#include "core/json/json.hpp"
#include "desktop/commands/page_types.hpp"

namespace zav::desktop {

template <class Shape>
struct JsonText {
  std::string json;
};

template <class Shape>
struct PageType<JsonText<Shape>> {
  static std::string ts(PageTypes& types) { return types.type_of<Shape>(); }
};

}  // namespace zav::desktop

template <class Shape>
struct zav::json::Codec<zav::desktop::JsonText<Shape>> {
  static void encode(std::string& out, const zav::desktop::JsonText<Shape>& v) { out += v.json; }
};
