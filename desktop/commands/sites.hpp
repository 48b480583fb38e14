// The site commands: list_profiles (every saved site with whether a password is stored for it),
// save_profile (create or update a site and store, keep or remove its three secrets),
// delete_profile (a site, its secrets, and a tombstone for the site-list merge), export_profiles
// and import_profiles (the site-list file, desktop/import/profile_file.hpp) and duplicate_profile.
//
// Ids beginning "org:" or "device:" belong to the organisation: a save refuses them, and saves,
// duplicates and imports always store `managed` false, so a site made here never receives the
// organisation's credentials. No command reads a secret into its answer or its log.
// Threads: tasks on the runtime; the store and the credential store are called on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/json/store_records.hpp"
#include "desktop/commands/page_types.hpp"
#include "desktop/commands/profile_json.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

// A saved site as the list answers it: the site's own members, then "has_secret".
struct ListedProfile {
  Profile profile;
  bool has_secret = false;
};

struct SaveProfile {
  Profile profile;
  std::optional<std::string> secret;
  std::optional<std::string> proxy_secret;
  std::optional<std::string> jump_secret;
  bool remember = false;
};

struct SaveProfileArgs {
  SaveProfile req;
};
struct ProfileIdArgs {
  std::string id;
};
struct ProfilePathArgs {
  std::string path;
};

Task<Result<std::vector<ListedProfile>>> list_profiles(AppState& state);
Task<Result<Profile>> save_profile(AppState& state, SaveProfileArgs args);
Task<Status> delete_profile(AppState& state, ProfileIdArgs args);
Task<Result<std::uint64_t>> export_profiles(AppState& state, ProfilePathArgs args);
Task<Result<std::uint64_t>> import_profiles(AppState& state, ProfilePathArgs args);
Task<Result<Profile>> duplicate_profile(AppState& state, ProfileIdArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Codec<zav::desktop::ListedProfile> {
  static void encode(std::string& out, const zav::desktop::ListedProfile& p) {
    out += zav::desktop::write_profile(p.profile);
    out.pop_back();  // the site's closing brace
    out += p.has_secret ? R"(,"has_secret":true})" : R"(,"has_secret":false})";
  }
};
template <>
struct zav::desktop::PageType<zav::desktop::ListedProfile> {
  static std::string ts(PageTypes& types) {
    return "(" + types.type_of<zav::Profile>() + " & { has_secret: boolean })";
  }
};
template <>
struct zav::json::Record<zav::desktop::SaveProfile> {
  static constexpr std::string_view name = "SaveProfile";
  static auto fields() {
    using S = zav::desktop::SaveProfile;
    return std::tuple{field("profile", &S::profile), field("secret", &S::secret, defaulted),
                      field("proxy_secret", &S::proxy_secret, defaulted),
                      field("jump_secret", &S::jump_secret, defaulted),
                      field("remember", &S::remember, defaulted)};
  }
};
template <>
struct zav::json::Record<zav::desktop::SaveProfileArgs> {
  static constexpr std::string_view name = "SaveProfileArgs";
  static auto fields() { return std::tuple{field("req", &zav::desktop::SaveProfileArgs::req)}; }
};
template <>
struct zav::json::Record<zav::desktop::ProfileIdArgs> {
  static constexpr std::string_view name = "ProfileIdArgs";
  static auto fields() { return std::tuple{field("id", &zav::desktop::ProfileIdArgs::id)}; }
};
template <>
struct zav::json::Record<zav::desktop::ProfilePathArgs> {
  static constexpr std::string_view name = "ProfilePathArgs";
  static auto fields() { return std::tuple{field("path", &zav::desktop::ProfilePathArgs::path)}; }
};
