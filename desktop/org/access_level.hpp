// The access level the organisation grants a user on a department site, lowest first, and its texts:
// "read", "upload", "full" in the organisation status; "read-only", "upload", "full" in refusals.
#pragma once

#include <cstdint>
#include <string_view>

namespace zav::desktop {

enum class AccessLevel : std::uint8_t { Read = 0, Upload = 1, Full = 2 };

// "read-only", "upload", "full".
std::string_view access_level_text(AccessLevel level);
// "read", "upload", "full".
std::string_view access_level_status_text(AccessLevel level);
// "upload" and "full" give those levels; any other text (or none) is read.
AccessLevel access_level_from_text(std::string_view text);

}  // namespace zav::desktop
