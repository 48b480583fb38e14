/*
 * Decodes with U8_NEXT and stops at the first ill-formed sequence; empty text passes both tests.
 */
#include "core/text/utf8.hpp"

#include <cstdint>

#include <unicode/utf8.h>

namespace zav::text {

bool is_valid_utf8(std::string_view s) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
  const auto n = static_cast<std::int32_t>(s.size());
  for (std::int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
  }
  return true;
}

bool is_exact_text(std::string_view s) {
  return is_valid_utf8(s) && s.find(kReplacementCharacter) == std::string_view::npos;
}

}  // namespace zav::text
