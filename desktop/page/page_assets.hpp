// The page the program shows, built from ui/ by the build and carried inside the program.
#pragma once

#include "platform/webview/assets.hpp"

namespace zav::desktop {

const webview::EmbeddedAssets& page_assets();

}  // namespace zav::desktop
