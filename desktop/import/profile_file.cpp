/*
 * Turns the list of saved sites into file text and back. Writing wraps the list in one JSON
 * object; reading picks a form by the first visible character and hands the text to the FileZilla
 * scan or to read_json_form.
 */
#include "desktop/import/profile_file.hpp"

#include "core/json/json.hpp"
#include "core/json/pretty.hpp"
#include "core/json/store_records.hpp"
#include "core/text/unicode.hpp"
#include "desktop/commands/profile_json.hpp"
#include "desktop/import/filezilla.hpp"

namespace zav::import {
namespace {

Result<std::vector<Profile>> read_json_form(std::string_view text) {
  ZAV_TRY(auto value, json::parse(text));
  // `list` points into `value` and copies nothing, so `value` must stay alive and unchanged while
  // it is used.
  const json::Value* list = &value;
  if (value.is_object())
    if (const auto* profiles = value.find("profiles")) list = profiles;
  // An object without "profiles" leaves `list` at the object itself, so it is refused here like a
  // bare number or string.
  if (!list->is_array()) return fail(CoreError::invalid(json::msg::invalid_type(*list, "a sequence")));
  std::vector<Profile> sites;
  sites.reserve(list->items().size());
  for (const auto& item : list->items()) {
    ZAV_TRY(auto site, desktop::profile_from_json_value(item));
    sites.push_back(std::move(site));
  }
  return sites;
}

}  // namespace

std::string export_profiles_text(const std::vector<Profile>& profiles) {
  auto list = json::Value::array();
  list.items().reserve(profiles.size());
  for (const auto& p : profiles)
    list.push_back(json::to_value(p));
  auto top = json::Value::object();
  top.set("format", "zav-courier-profiles");
  top.set("version", 1);
  top.set("profiles", std::move(list));
  return json::write_pretty_sorted(top);
}

Result<std::vector<Profile>> read_profile_file(std::string_view text) {
  if (text::trim_unicode_space(text).starts_with('<')) return import_filezilla_sites(text);
  // The text goes on untrimmed, so positions in syntax errors count from the start of the file.
  return read_json_form(text);
}

}  // namespace zav::import
