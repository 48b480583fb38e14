/*
 * Holds the non-template half of the TypeScript generator: the registry of declared names and the
 * helpers that spell keys, literals and arrays.
 */
#include "desktop/commands/page_types.hpp"

#include "core/json/escape.hpp"

namespace zav::desktop {

bool PageTypes::claim(std::string_view name, std::type_index type) {
  auto [it, fresh] = owners_.try_emplace(std::string(name), type);
  // The first type keeps the name; only a different type is a problem, a repeat is normal.
  if (!fresh && it->second != type) problems_ += "two types are named " + std::string(name) + "\n";
  return fresh;
}

std::string PageTypes::declarations() const {
  std::string out;
  for (const auto& [name, text] : texts_) {
    out += text;
    out += "\n\n";
  }
  return out;
}

std::string ts_key(std::string_view key) {
  // "2fa" fails on its leading digit and gets quoted; "fa2" stays bare.
  bool identifier = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
  for (char c : key)
    identifier = identifier && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                c == '_' || c == '$');
  return identifier ? std::string(key) : ts_literal(key);
}

std::string ts_literal(std::string_view text) {
  std::string out;
  json::append_quoted(out, text);
  return out;
}

std::string ts_array_of(const std::string& element) {
  // Without parentheses, "string | null" would become "string | null[]".
  const bool is_union = element.find(" | ") != std::string::npos;
  return is_union ? "(" + element + ")[]" : element + "[]";
}

}  // namespace zav::desktop
