// Reading S3's XML replies: the decoded texts of the elements with one local name, and the raw
// inner texts of literal "<Name>…</Name>" blocks (to cut a listing into its repeated entries, whose
// fields are then read with xml_texts, which accepts such blocks as well as whole documents).
// Plain functions over bytes held in memory, any thread;
// malformed input never fails: what was read before the first XML fault is answered.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zav::s3 {

// The text content of every element whose local name (after any "prefix:") is `name`, in document
// order, entity and character references decoded, not trimmed. `<Code/>` gives nothing,
// `<Code></Code>` an empty text. Stops at the end or at the first XML fault.
std::vector<std::string> xml_texts(std::string_view xml, std::string_view name);

// The first of xml_texts, if any.
std::optional<std::string> xml_first_text(std::string_view xml, std::string_view name);

// The bytes between each literal "<name>" and the next "</name>" after it, unchanged; stops at the
// first opening text without its closing text. Tags with attributes or a prefix are not found.
std::vector<std::string_view> xml_tag_values(std::string_view text, std::string_view name);

}  // namespace zav::s3
