// Unicode text helpers over UTF-8 (ICU underneath): white space by the Unicode White_Space
// property, and full lower-casing (final sigma and multi-character mappings included).
// Pure functions, safe on any thread. Ill-formed UTF-8 bytes count as non-space characters and
// are kept as they are (lower-casing replaces them with U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace zav::text {

// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view s);
// Empty after trimming Unicode white space.
bool is_blank(std::string_view s);
// Holds at least one Unicode white-space character.
bool has_unicode_space(std::string_view s);
// Full Unicode lower-casing (root locale).
std::string unicode_lower(std::string_view s);
// The order of lists sorted by name regardless of case: both names fully lower-cased, then compared
// as UTF-8 bytes (a prefix first; names equal after lower-casing are not less either way).
bool lowercase_less(std::string_view a, std::string_view b);

}  // namespace zav::text
