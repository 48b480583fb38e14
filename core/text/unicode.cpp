/*
 * The white-space helpers share space_at, which decodes one code point and reports where the next
 * begins; trimming, blank and search tests are loops over it. Lower-casing goes through ICU's
 * UTF-16 string instead.
 */
#include "core/text/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace zav::text {
namespace {

// i must be below s.size(). An ill-formed sequence gives a negative c and so counts as non-space,
// while next still advances.
bool space_at(std::string_view s, std::size_t i, std::size_t& next) {
  UChar32 c;
  auto pos = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), pos, static_cast<int32_t>(s.size()), c);
  next = static_cast<std::size_t>(pos);
  return c >= 0 && u_isUWhiteSpace(c);
}

// Offset of the first code point of s[from..] that is (or is not) white space, scanning forward.
std::size_t leading_space_end(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = 0;
    if (!space_at(s, i, next)) break;
    i = next;
  }
  return i;
}

std::size_t trailing_space_start(std::string_view s) {
  // Walk forward remembering where the last run of white space began.
  std::size_t i = 0, run = s.size();
  bool in_run = false;
  while (i < s.size()) {
    std::size_t next = 0;
    bool sp = space_at(s, i, next);
    if (sp && !in_run) run = i;
    in_run = sp;
    i = next;
  }
  // For "a b  " run is first 1, then 3 when the final run starts; in_run is true at the end, so 3
  // is returned. In "a b" the run was broken by "b" and the full size is returned.
  return in_run ? run : s.size();
}

}  // namespace

// The result is a view into the caller's text, which must outlive it.
std::string_view trim_unicode_space(std::string_view s) {
  std::size_t begin = leading_space_end(s);
  s.remove_prefix(begin);
  return s.substr(0, trailing_space_start(s));
}

bool is_blank(std::string_view s) {
  return leading_space_end(s) == s.size();
}

bool has_unicode_space(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t next = 0;
    if (space_at(s, i, next)) return true;
    i = next;
  }
  return false;
}

std::string unicode_lower(std::string_view s) {
  icu::UnicodeString u =
      icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool lowercase_less(std::string_view a, std::string_view b) {
  // Both names are converted anew on each call, a cost that a sort pays per comparison.
  return unicode_lower(a) < unicode_lower(b);
}

}  // namespace zav::text
