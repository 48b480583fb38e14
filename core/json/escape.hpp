// The one JSON string escaper: every JSON text the program writes goes through it.
// Writes a quoted JSON string; control characters as \uXXXX (\n \r \t \b \f short forms),
// '"' and '\\' escaped, every other byte copied as is (the input is UTF-8).
#pragma once

#include <string>
#include <string_view>

namespace zav::json {

void append_quoted(std::string& out, std::string_view text);
std::string quoted(std::string_view text);

}  // namespace zav::json
