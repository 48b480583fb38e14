// The site-list file: the export text of the saved sites ("format" "zav-courier-profiles",
// "version" 1, "profiles"), and the reading of an import file, which is either that export (or a
// bare array of site objects) or a FileZilla site-manager file. Reading gives the whole list or
// one error, never part of a list. Pure functions; no secret is ever part of either form.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/store/profile.hpp"

namespace zav::import {

// Import files larger than this are refused before they are read.
inline constexpr std::uint64_t kMaxImportBytes = 10 * 1024 * 1024;

// The export file's text, pretty-printed with every object's members in the byte order of their names.
std::string export_profiles_text(const std::vector<Profile>& profiles);

// The sites of an import file's text. "<" as the first character that is not white space selects the
// FileZilla form; anything else is read as JSON (syntax errors with line and column, a list that is
// not an array, or the first site that does not read: CoreError::Invalid).
Result<std::vector<Profile>> read_profile_file(std::string_view text);

}  // namespace zav::import
