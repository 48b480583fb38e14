// The update manifest the vendor publishes (format in docs/updates.md) and the rules for reading it:
// the version, release notes and publication date, and per platform ("linux-x86_64", …) the
// address of the build, its minisign signature (the signature file in Base64) and its size.
//
// Versions are dot-separated numbers compared part by part as numbers ("0.3.10" is above "0.3.9";
// a missing part counts as 0). Anything else in a version (letters, signs, empty parts) is refused,
// so a manifest can never pass off an odd text as "newer".
//
// Errors: CoreError::Invalid with the reader's message ("the update manifest is not valid: …") or
// "the update's version {} is not a version number". Pure; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json/json.hpp"

namespace zav::platform {

struct UpdateBuild {
  std::string url;
  std::string signature;  // the minisign signature file, Base64
  std::uint64_t size = 0;
};

struct UpdateManifest {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  std::map<std::string, UpdateBuild, std::less<>> platforms;
};

Result<UpdateManifest> parse_update_manifest(std::string_view text);

// This machine's key in the manifest's "platforms": "linux-" and the architecture ("x86_64",
// "aarch64", …).
std::string this_update_platform();

// The numeric parts of a version, or Invalid.
Result<std::vector<std::uint64_t>> version_parts(std::string_view version);
// Negative, zero or positive as `a` is below, equal to or above `b`; Invalid when either is no
// version number.
Result<int> compare_versions(std::string_view a, std::string_view b);

}  // namespace zav::platform

template <>
struct zav::json::Record<zav::platform::UpdateBuild> {
  static constexpr std::string_view name = "UpdateBuild";
  static auto fields() {
    using B = zav::platform::UpdateBuild;
    return std::tuple{field("url", &B::url), field("signature", &B::signature), field("size", &B::size)};
  }
};

template <>
struct zav::json::Record<zav::platform::UpdateManifest> {
  static constexpr std::string_view name = "UpdateManifest";
  static auto fields() {
    using M = zav::platform::UpdateManifest;
    return std::tuple{field("version", &M::version), field("notes", &M::notes),
                      field("pub_date", &M::pub_date), field("platforms", &M::platforms)};
  }
};
