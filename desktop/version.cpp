// The one place the program's version is compiled in (declared in commands/app_info.hpp);
// ZAV_PROGRAM_VERSION overrides the project's version for the second test build the self-update
// tests update to.
#include <string_view>

#ifndef ZAV_PROGRAM_VERSION
#define ZAV_PROGRAM_VERSION ZAV_VERSION
#endif

namespace zav::desktop {

std::string_view program_version();

std::string_view program_version() {
  return ZAV_PROGRAM_VERSION;
}

}  // namespace zav::desktop
