// UTF-8 well-formedness (ICU's decoder underneath). Pure function, safe on any thread.
#pragma once

#include <string_view>

namespace zav::text {

// True when every byte belongs to a well-formed UTF-8 sequence (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view s);

// U+FFFD in UTF-8: what a lossy conversion leaves in place of bytes that are not UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// True when the text is valid UTF-8 and holds no U+FFFD, so it is certainly the bytes it shows: a
// text holding U+FFFD can't be told from a lossy conversion of some other bytes.
bool is_exact_text(std::string_view s);

}  // namespace zav::text
