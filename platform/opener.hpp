// Hands an address or a local file to the application the desktop associates with it (GIO's
// default handler). Any thread; returns once the launch was requested.
#pragma once

#include <string>

#include "core/error.hpp"

namespace zav::platform {

// An absolute file path or an address (https:, mailto:…). Fails with the launcher's text in `detail`.
Status open_with_default_app(const std::string& target);

}  // namespace zav::platform
