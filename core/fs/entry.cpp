/*
 * Converts entries to and from JSON and makes their names valid text.
 */
#include "core/fs/entry.hpp"

#include "core/json/json.hpp"
#include "core/text/utf8.hpp"
#include "core/text/utf8_lossy.hpp"

namespace zav {

void make_name_text(Entry& e) {
  // One inexact field is enough to mark the entry and pass both through the conversion.
  if (text::is_exact_text(e.name) && text::is_exact_text(e.path)) return;
  e.lossy = true;
  e.name = text::utf8_lossy(e.name);
  e.path = text::utf8_lossy(e.path);
}

std::string entry_to_json(const Entry& e) {
  return json::write(e);
}

std::string entries_to_json(std::span<const Entry> entries) {
  std::string out = "[";
  for (const Entry& e : entries) {
    // Longer than "[" means an entry was already written.
    if (out.size() > 1) out += ',';
    json::append(out, e);
  }
  out += ']';
  return out;
}

Result<Entry> entry_from_json(std::string_view text) {
  return json::read<Entry>(text);
}

}  // namespace zav
