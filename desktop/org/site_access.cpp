#include "desktop/org/site_access.hpp"

#include <fmt/format.h>

#include "desktop/org/org_state.hpp"

namespace zav::desktop {

Status check_site_access(const OrgState* org, std::string_view site_id, AccessLevel needed) {
  if (!org) return {};
  const std::optional<AccessLevel> held = org->level(site_id);
  if (!held) {
    if (is_org_site(site_id)) return fail(CoreError::permission("you no longer have access to this site"));
    return {};
  }
  if (*held < needed)
    return fail(CoreError::permission(
        fmt::format("your access to this site is {}; ask your department admin for {} access",
                    access_level_text(*held), access_level_text(needed))));
  return {};
}

Status check_job_access(const OrgState* org, const NewTransfer& transfer) {
  switch (transfer.direction) {
    case Direction::Upload:
      return check_site_access(org, transfer.profile_id, AccessLevel::Upload);
    case Direction::Download:
      return check_site_access(org, transfer.profile_id, AccessLevel::Read);
    case Direction::Copy:
      ZAV_TRY_VOID(check_site_access(org, transfer.profile_id, AccessLevel::Read));
      if (transfer.dest_profile_id)
        return check_site_access(org, *transfer.dest_profile_id, AccessLevel::Upload);
      return {};
  }
  return {};
}

void report_site_activity(OrgState* org, const std::optional<std::string>& site_id, std::string action,
                          std::string path, std::optional<std::string> details,
                          std::optional<std::uint64_t> size) {
  if (!org || !site_id || !is_org_site(*site_id)) return;
  org->report_activity(
      {*site_id, std::move(action), std::move(path), std::move(details), size, std::nullopt});
}

}  // namespace zav::desktop
