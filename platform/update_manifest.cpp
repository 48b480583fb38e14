/*
 * Reads the update manifest and orders versions. Parsing already rejects a manifest whose version
 * is malformed, so a later comparison with a running version can only fail over the running one.
 * The platform name built here is the key under which a build is looked up.
 */
#include "platform/update_manifest.hpp"

#include <sys/utsname.h>

#include <charconv>

#include <fmt/format.h>

namespace zav::platform {

Result<UpdateManifest> parse_update_manifest(std::string_view text) {
  auto manifest = json::read<UpdateManifest>(text);
  if (!manifest)
    return fail(CoreError::invalid("the update manifest is not valid: " + manifest.error().detail));
  if (auto parts = version_parts(manifest->version); !parts) return fail(parts.error());
  return manifest;
}

std::string this_update_platform() {
  utsname names{};
  if (uname(&names) != 0) return "linux-unknown";
  return std::string("linux-") + names.machine;
}

// Splits at each dot: "0.3.10" gives {0, 3, 10}. "1." and "1..2" fail on their empty part, a part
// too big for 64 bits fails through `ec`, and a seventeenth part is refused.
Result<std::vector<std::uint64_t>> version_parts(std::string_view version) {
  std::vector<std::uint64_t> parts;
  std::string_view rest = version;
  for (;;) {
    const std::size_t dot = rest.find('.');
    const std::string_view part = rest.substr(0, dot);
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    const bool digits_only = !part.empty() && part.find_first_not_of("0123456789") == std::string_view::npos;
    if (!digits_only || ec != std::errc() || end != part.data() + part.size() || parts.size() >= 16)
      return fail(
          CoreError::invalid(fmt::format("the update's version {} is not a version number", version)));
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  return parts;
}

Result<int> compare_versions(std::string_view a, std::string_view b) {
  ZAV_TRY(auto left, version_parts(a));
  ZAV_TRY(auto right, version_parts(b));
  const std::size_t n = std::max(left.size(), right.size());
  for (std::size_t i = 0; i < n; ++i) {
    // The shorter version is padded with zeros, so "1.2" equals "1.2.0" and "1.2.1" is above
    // "1.2".
    const std::uint64_t x = i < left.size() ? left[i] : 0;
    const std::uint64_t y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

}  // namespace zav::platform
