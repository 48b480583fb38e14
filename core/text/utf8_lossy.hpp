// Reading bytes from a peer as UTF-8 text: every ill-formed sequence becomes U+FFFD (one per
// maximal ill-formed subpart, as Unicode recommends), well-formed text passes through unchanged.
// Pure function, safe on any thread.
#pragma once

#include <string>
#include <string_view>

namespace zav::text {

std::string utf8_lossy(std::string_view bytes);

}  // namespace zav::text
