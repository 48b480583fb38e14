// Dates that HTTP servers send: header dates (RFC 2822 with "GMT" or a numeric offset within 24
// hours), ISO dates of XML listings (RFC 3339), and, as a last resort, the fixed form
// "%a, %d %b %Y %H:%M:%S GMT" read as UTC whatever its weekday says. Pure, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zav {

// Whole seconds since the Unix epoch (fractions dropped), or none for an empty or unreadable text.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace zav
