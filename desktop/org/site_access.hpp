// The organisation's say over the file commands: whether the user's level on a department site
// suffices (`check_site_access`, `check_job_access`) and the record of a change made on one
// (`report_site_activity`). The user's own sites are never checked and never reported.
// Threads: any task; neither call waits. Errors: a refusal is CoreError::Permission, "your access
// to this site is {held}; ask your department admin for {needed} access", or "you no longer have
// access to this site" for a department site without a level.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/new_job.hpp"
#include "core/error.hpp"
#include "desktop/org/access_level.hpp"

namespace zav::desktop {

class OrgState;

// Nothing, or the refusal. A null state (no organisation support) allows every site.
Status check_site_access(const OrgState* org, std::string_view site_id, AccessLevel needed);

// What a transfer needs: an upload "upload" on its site, a download "read-only", a copy "read-only"
// on the source and then "upload" on the destination. The first refusal of check_site_access.
Status check_job_access(const OrgState* org, const NewTransfer& transfer);

// Hands a change on a department site to the organisation; any other site is ignored. Never fails.
void report_site_activity(OrgState* org, const std::optional<std::string>& site_id, std::string action,
                          std::string path, std::optional<std::string> details = std::nullopt,
                          std::optional<std::uint64_t> size = std::nullopt);

}  // namespace zav::desktop
