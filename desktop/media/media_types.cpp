/*
 * Two lookups a media answer needs, both computed from the arguments alone. The first cuts the
 * extension from a path and searches a fixed table for its MIME type, and a second test on that
 * type tells whether the answer must be sandboxed. The other turns the text of a Range header into
 * inclusive byte positions: the unit is stripped, the two numbers are read with overflow checks,
 * then clamped first to the file and last to the size of one answer.
 */
#include "desktop/media/media_types.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <utility>

#include "core/text/unicode.hpp"

namespace zav::desktop {
namespace {

constexpr std::pair<std::string_view, std::string_view> kMimeTypes[] = {
    {"jpg", "image/jpeg"},      {"jpeg", "image/jpeg"},   {"jfif", "image/jpeg"}, {"png", "image/png"},
    {"gif", "image/gif"},       {"webp", "image/webp"},   {"avif", "image/avif"}, {"bmp", "image/bmp"},
    {"ico", "image/x-icon"},    {"svg", "image/svg+xml"}, {"mp4", "video/mp4"},   {"m4v", "video/mp4"},
    {"mov", "video/quicktime"}, {"webm", "video/webm"},   {"ogv", "video/ogg"},   {"mp3", "audio/mpeg"},
    {"m4a", "audio/mp4"},       {"aac", "audio/aac"},     {"wav", "audio/wav"},   {"ogg", "audio/ogg"},
    {"oga", "audio/ogg"},       {"flac", "audio/flac"},
};

// An unsigned decimal with at most one leading "+", digits only, no overflow.
std::optional<std::uint64_t> read_number(std::string_view text) {
  // "+5" reads as 5; "+" alone is left empty and refused, and in "++5" the second sign fails the
  // digit test.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, since unsigned arithmetic would wrap silently. With n =
    // 1844674407370955161 a next digit of 5 gives exactly the 64-bit maximum and passes; a 6 is
    // refused.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

}  // namespace

std::optional<std::string_view> mime_for_extension(std::string_view path) {
  const auto dot = path.rfind('.');
  // Without a dot the whole text counts as the extension, so "mp4" alone gives video/mp4.
  std::string_view ext = dot == std::string_view::npos ? path : path.substr(dot + 1);
  // Table entries have three or four letters; a longer or shorter new one needs these bounds
  // changed too.
  if (ext.size() < 3 || ext.size() > 4) return std::nullopt;
  std::string lower(ext);
  std::ranges::transform(lower, lower.begin(),
                         [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  for (const auto& [e, mime] : kMimeTypes)
    if (e == lower) return mime;
  return std::nullopt;
}

bool needs_sandbox(std::string_view mime) {
  return mime == "image/svg+xml" || mime == "text/html";
}

std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t size) {
  constexpr std::string_view kUnit = "bytes=";
  value = text::trim_unicode_space(value);
  if (!value.starts_with(kUnit)) return std::nullopt;
  value.remove_prefix(kUnit.size());
  // Only the first range counts: "bytes=0-99,200-299" is read as "0-99".
  value = text::trim_unicode_space(value.substr(0, value.find(',')));
  const auto dash = value.find('-');
  if (dash == std::string_view::npos || size == 0) return std::nullopt;
  const std::string_view first = value.substr(0, dash);
  const std::string_view second = value.substr(dash + 1);
  ByteRange r;
  if (!first.empty()) {
    auto a = read_number(first);
    if (!a) return std::nullopt;
    r.start = *a;
    if (second.empty()) {
      // An open range near the 64-bit maximum stops there instead of wrapping to a small number;
      // the clamp to size - 1 follows.
      r.last = *a > std::numeric_limits<std::uint64_t>::max() - (kMediaOpenRange - 1)
                   ? std::numeric_limits<std::uint64_t>::max()
                   : *a + (kMediaOpenRange - 1);
    } else {
      auto b = read_number(second);
      if (!b) return std::nullopt;
      r.last = *b;
    }
    r.last = std::min(r.last, size - 1);
  } else {
    if (second.empty()) return std::nullopt;
    auto n = read_number(second);
    if (!n || *n == 0) return std::nullopt;
    // A suffix counts from the end: "-500" of a 2000-byte file gives 1500 to 1999, and a suffix
    // longer than the file gives all of it.
    r.start = *n > size ? 0 : size - *n;
    r.last = size - 1;
  }
  // Refuses a start past the end of the file and reversed positions such as "9-5".
  if (r.start >= size || r.start > r.last) return std::nullopt;
  r.last = std::min(r.last, r.start + (kMediaRangeLimit - 1));
  return r;
}

}  // namespace zav::desktop
