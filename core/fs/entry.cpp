#include "core/fs/entry.hpp"

#include "core/json/escape.hpp"

#include <array>

namespace zav {

namespace {
constexpr std::array<std::string_view, 4> kKindTexts = {"file", "dir", "symlink", "other"};

void append_optional(std::string& out, const std::optional<std::string>& v) {
  if (v)
    json::append_quoted(out, *v);
  else
    out += "null";
}
}  // namespace

std::string_view entry_kind_text(EntryKind kind) {
  return kKindTexts[static_cast<std::size_t>(kind)];
}

std::optional<EntryKind> entry_kind_from_text(std::string_view text) {
  for (std::size_t i = 0; i < kKindTexts.size(); ++i)
    if (kKindTexts[i] == text) return static_cast<EntryKind>(i);
  return std::nullopt;
}

std::string entry_to_json(const Entry& e) {
  std::string out = "{\"name\":";
  json::append_quoted(out, e.name);
  out += ",\"path\":";
  json::append_quoted(out, e.path);
  out += ",\"kind\":\"";
  out += entry_kind_text(e.kind);
  out += "\",\"size\":";
  out += std::to_string(e.size);
  out += ",\"modified\":";
  out += e.modified ? std::to_string(*e.modified) : "null";
  out += ",\"permissions\":";
  append_optional(out, e.permissions);
  out += ",\"hidden\":";
  out += e.hidden ? "true" : "false";
  out += ",\"owner\":";
  append_optional(out, e.owner);
  out += ",\"group\":";
  append_optional(out, e.group);
  out += '}';
  return out;
}

std::string entries_to_json(std::span<const Entry> entries) {
  std::string out = "[";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    out += entry_to_json(entries[i]);
  }
  out += ']';
  return out;
}

}  // namespace zav
