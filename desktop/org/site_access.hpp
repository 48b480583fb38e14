// The organisation's say over the file commands: whether the user may change a site
// (`check_site_access`) and the record of a change made on a department site
// (`report_site_activity`). The commands call only these two, so the levels the organisation
// grants can be filled in here later without touching a command.
//
// Until the organisation's sign-in keeps the granted levels, every site is allowed (as for a user
// with no organisation) and a report goes to OrgState::report_activity, which keeps nothing unless
// signed in. Threads: any task; neither call waits. Errors: a refusal is CoreError::Permission.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/engine/new_job.hpp"
#include "core/error.hpp"

namespace zav::desktop {

class OrgState;

// What a change needs on a department site, lowest first.
enum class AccessLevel : std::uint8_t { Read = 0, Upload = 1, Full = 2 };

// "read-only", "upload", "full".
std::string_view access_level_text(AccessLevel level);

// Nothing, or CoreError::Permission naming the level held and the level needed. A null state
// (no organisation support) allows every site.
Status check_site_access(const OrgState* org, std::string_view site_id, AccessLevel needed);

// What a transfer needs: an upload "upload" on its site, a download "read-only", a copy "read-only"
// on the source and then "upload" on the destination. The first refusal of check_site_access.
Status check_job_access(const OrgState* org, const NewTransfer& transfer);

// Hands a change on a department site to the organisation; any other site is ignored. Never fails.
void report_site_activity(OrgState* org, const std::optional<std::string>& site_id, std::string action,
                          std::string path, std::optional<std::string> details = std::nullopt,
                          std::optional<std::uint64_t> size = std::nullopt);

}  // namespace zav::desktop
