// Log levels, from the most verbose to the most severe, and their names ("trace" … "error").
// Plain values; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zav::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error };

// A filter threshold: the least severe level let through, or Off for none.
enum class Threshold : std::uint8_t { Trace, Debug, Info, Warn, Error, Off };

constexpr bool passes(Level level, Threshold threshold) {
  return static_cast<std::uint8_t>(level) >= static_cast<std::uint8_t>(threshold);
}

// "trace", "debug", "info", "warn", "error".
std::string_view level_name(Level level);

// A level word of a filter directive, any case: trace … error, "off", or the digits 0 (off) to 5 (trace).
std::optional<Threshold> parse_threshold(std::string_view word);

}  // namespace zav::log
