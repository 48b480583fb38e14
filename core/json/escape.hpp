// The one JSON string escaper: every JSON text the program writes goes through it.
// Writes a quoted JSON string; control characters as \uXXXX (\n \r \t \b \f short forms),
// '"' and '\\' escaped, every other byte copied as is; a text that is not valid UTF-8 is written as
// its lossy form (U+FFFD for each ill-formed sequence), so no JSON text written is ever invalid.
#pragma once

#include <string>
#include <string_view>

namespace zav::json {

void append_quoted(std::string& out, std::string_view text);
std::string quoted(std::string_view text);

}  // namespace zav::json
