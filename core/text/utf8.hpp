// UTF-8 well-formedness (ICU's decoder underneath). Pure function, safe on any thread.
#pragma once

#include <string_view>

namespace zav::text {

// True when every byte belongs to a well-formed UTF-8 sequence (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view s);

}  // namespace zav::text
