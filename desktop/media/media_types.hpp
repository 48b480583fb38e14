// What a media preview may show and which bytes a Range header asks for: the MIME type of a
// previewable file by its extension, and the first range of a "bytes=" header, held within the
// file and the largest answer. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zav::desktop {

// A range answer never covers more than this; an open range ("a-") asks for the second figure.
inline constexpr std::uint64_t kMediaRangeLimit = 16ull * 1024 * 1024;
inline constexpr std::uint64_t kMediaOpenRange = 2ull * 1024 * 1024;
// Without a Range header a file is answered whole only up to this size.
inline constexpr std::uint64_t kMediaWholeLimit = 64ull * 1024 * 1024;

// Inclusive byte positions.
struct ByteRange {
  std::uint64_t start = 0;
  std::uint64_t last = 0;
  bool operator==(const ByteRange&) const = default;
};

// The MIME type of a previewable image, video or audio file by the extension of the path's file
// name (ASCII case ignored), or none.
std::optional<std::string_view> mime_for_extension(std::string_view path);

// Types a browser could run script in (SVG, HTML): answered with a sandbox content policy.
bool needs_sandbox(std::string_view mime);

// The first range of a "bytes=" value for a file of that size, or none when it cannot be served.
std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t size);

}  // namespace zav::desktop
