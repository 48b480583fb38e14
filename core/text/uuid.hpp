// Random identifiers: version-4 UUIDs in their 36-character lower-case hyphenated form (8-4-4-4-12),
// as jobs, sessions, prompts, schedules and searches use them. Safe from any thread.
#pragma once

#include <string>

namespace zav {

std::string new_uuid();

}  // namespace zav
