/*
 * Maps access levels to their two sets of texts and back, falling to the lowest level whenever a
 * value or text is not recognised.
 */
#include "desktop/org/access_level.hpp"

namespace zav::desktop {

std::string_view access_level_text(AccessLevel level) {
  switch (level) {
    case AccessLevel::Read:
      return "read-only";
    case AccessLevel::Upload:
      return "upload";
    case AccessLevel::Full:
      return "full";
  }
  return "read-only";
}

std::string_view access_level_status_text(AccessLevel level) {
  // Only Read is worded differently here; the other levels share the refusal texts.
  return level == AccessLevel::Read ? "read" : access_level_text(level);
}

AccessLevel access_level_from_text(std::string_view text) {
  if (text == "upload") return AccessLevel::Upload;
  if (text == "full") return AccessLevel::Full;
  return AccessLevel::Read;
}

}  // namespace zav::desktop
