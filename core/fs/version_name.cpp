// Kept names and the versions-folder location: pure text rules.
#include "core/fs/versions.hpp"

#include <charconv>

#include <fmt/format.h>

namespace zav {

namespace {
std::string_view trim_trailing_slashes(std::string_view s) {
  while (!s.empty() && s.back() == '/')
    s.remove_suffix(1);
  return s;
}
}  // namespace

VersionsFolder versions_dir(const RemoteFs& fs, std::string_view base,
                            std::optional<std::string_view> configured, std::uint32_t keep_days) {
  VersionsFolder out;
  // A base of "/" is stored as "", which is why the default folder below is joined onto "/"
  // instead.
  out.base = std::string(trim_trailing_slashes(base));
  out.keep_days = keep_days;
  std::string_view chosen = configured ? trim_trailing_slashes(*configured) : std::string_view{};
  // A configured "/" or "//" trims to nothing and so counts as not configured.
  if (!chosen.empty())
    out.folder = std::string(chosen);
  else
    out.folder = fs.join_path(out.base.empty() ? "/" : out.base, kVersionsFolderName);
  return out;
}

bool in_versions_folder(const VersionsFolder& location, std::string_view path) {
  const std::string& f = location.folder;
  // The size test comes first, so the index after the prefix is in range.
  return path == f || (path.size() > f.size() && path.starts_with(f) && path[f.size()] == '/');
}

std::optional<VersionName> parse_version_name(std::string_view name) {
  // Read from the right, because the original name may hold "~" itself: "a~b~17~deleted" has last
  // = 6 and middle = 3, giving "a~b" and "17". Refusing last == 0 keeps last - 1 from wrapping
  // around.
  auto last = name.rfind('~');
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  auto middle = name.rfind('~', last - 1);
  if (middle == std::string_view::npos) return std::nullopt;
  std::string_view number = name.substr(middle + 1, last - middle - 1);
  std::string_view reason = name.substr(last + 1);
  std::string_view original = name.substr(0, middle);
  if (reason != kReasonDeleted && reason != kReasonOverwritten) return std::nullopt;
  if (original.empty()) return std::nullopt;
  bool negative = false;
  // One leading sign is taken off by hand, since from_chars accepts "-" but not "+".
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    number.remove_prefix(1);
  }
  // Without this test "+-5" would lose its plus and then parse as -5.
  if (number.empty() || number[0] == '+' || number[0] == '-') return std::nullopt;
  // Parse with the sign so that the most negative value still fits.
  std::string digits = negative ? fmt::format("-{}", number) : std::string(number);
  std::int64_t time = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), time);
  // Both checks are needed: ec catches a number too large for 64 bits, end catches trailing
  // characters as in "12x".
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return VersionName{std::string(original), time, std::string(reason)};
}

std::string version_name(std::string_view original, std::int64_t time, std::string_view reason) {
  return fmt::format("{}~{}~{}", original, time, reason);
}

}  // namespace zav
