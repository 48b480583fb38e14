#include "core/log/level.hpp"

#include <array>
#include <cctype>

namespace zav::log {

namespace {

constexpr std::array<std::string_view, 5> kNames = {"trace", "debug", "info", "warn", "error"};

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

}  // namespace

std::string_view level_name(Level level) {
  return kNames[static_cast<std::size_t>(level)];
}

std::optional<Threshold> parse_threshold(std::string_view word) {
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (equal_ignoring_case(word, kNames[i])) return static_cast<Threshold>(i);
  }
  if (equal_ignoring_case(word, "off")) return Threshold::Off;
  if (word.size() == 1 && word[0] >= '0' && word[0] <= '5') {
    // 0 is off, 1 is error … 5 is trace.
    return word[0] == '0' ? Threshold::Off : static_cast<Threshold>(5 - (word[0] - '0'));
  }
  return std::nullopt;
}

}  // namespace zav::log
