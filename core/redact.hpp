// Masking of secrets in texts that leave the back end (error messages for the page, server replies
// put into errors, log lines). redact_text is a pure function of its input: the patterns are
// compiled once, on first use, and shared read-only by every thread. It never fails; a text in
// which nothing matches comes back equal to the input.
#pragma once

#include <string>
#include <string_view>

namespace zav {

// Every masked value becomes this text, whatever its length.
inline constexpr std::string_view kMask = "********";

std::string redact_text(std::string_view text);

}  // namespace zav
