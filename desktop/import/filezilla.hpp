// Reading a site-manager XML export of FileZilla (another file-transfer client) into saved sites.
// The text is scanned, not parsed as XML: entries are the texts between "<Server>" and the next
// "</Server>", and elements are found by plain text search, as users' exports have always been
// read here. No stored password is ever read. Pure functions of their input; safe on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/store/profile.hpp"

namespace zav::import {

// The sites of the entries in file order (ids empty: the caller gives each its own), or
// CoreError::Invalid "no servers found in the FileZilla export" when no entry gave a site.
Result<std::vector<Profile>> import_filezilla_sites(std::string_view text);

// The text of the first element `name` of `entry`, trimmed; none without a start tag, a ">" after it
// or an end tag (so a self-closing element gives none). No entity is decoded.
std::optional<std::string_view> xml_element_text(std::string_view entry, std::string_view name);

// "&lt;", "&gt;", "&quot;", "&apos;" and last "&amp;" replaced, each over the result of the one
// before; numeric references stay as they stand.
std::string decode_xml_entities(std::string_view text);

// The start folder of a RemoteDir text ("1 0 4 home 5 alice" gives "/home/alice"), none when the
// text is malformed.
std::optional<std::string> remote_dir_path(std::string_view remote_dir);

}  // namespace zav::import
