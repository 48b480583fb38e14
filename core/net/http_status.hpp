// The standard reason phrases of HTTP statuses, for messages that name a status ("404 Not Found").
#pragma once

#include <cstdint>
#include <string_view>

namespace zav {

// "Not Found" for 404 and so on; "" for a status without a listed phrase.
std::string_view http_reason_phrase(std::uint16_t status);

}  // namespace zav
