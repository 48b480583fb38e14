// Quoting of a text for diagnostics and error details: the text in double quotes with '"' and '\'
// escaped, NUL/tab/LF/CR as \0 \t \n \r, other control characters (C0, DEL, C1) as \u{hex} in
// lower case, bytes that are not valid UTF-8 as \x{hex}; every other character as it is.
// control_escaped is the same without the quotes and with '"' and '\' as they are: for a text that
// goes into a line of its own (a log line), where a raw control byte could forge or hide output.
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace zav::text {

std::string debug_quoted(std::string_view text);
void append_debug_quoted(std::string& out, std::string_view text);
std::string control_escaped(std::string_view text);

}  // namespace zav::text
