/*
 * Converts the bytes to UTF-16 with substitution, then back to UTF-8.
 */
#include "core/text/utf8_lossy.hpp"

#include <unicode/ustring.h>

#include <vector>

namespace zav::text {

std::string utf8_lossy(std::string_view bytes) {
  if (bytes.empty()) return {};
  // ICU substitutes per maximal subpart; U+FFFD round-trips to its three UTF-8 bytes.
  constexpr UChar32 kReplacement = 0xFFFD;
  // One unit per byte suffices, as a four-byte sequence needs just two units; the extra one leaves
  // room for a terminator.
  std::vector<UChar> utf16(bytes.size() + 1);
  int32_t utf16_len = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(utf16.data(), static_cast<int32_t>(utf16.size()), &utf16_len, bytes.data(),
                       static_cast<int32_t>(bytes.size()), kReplacement, nullptr, &status);
  if (U_FAILURE(status)) return std::string(bytes.size(), '?');
  // A UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for two units.
  std::string out(static_cast<std::size_t>(utf16_len) * 3, '\0');
  int32_t out_len = 0;
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_len, utf16.data(), utf16_len, &status);
  if (U_FAILURE(status)) return std::string(bytes.size(), '?');
  out.resize(static_cast<std::size_t>(out_len));
  return out;
}

}  // namespace zav::text
