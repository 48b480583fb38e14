/*
 * Compiles exclude patterns and maps a changed local path to its remote one. The compiled list is
 * passed in by the caller, so one list can serve many paths, and nothing is kept between calls.
 */
#include "desktop/watch/watch_rules.hpp"

#include <algorithm>

#include "core/paths.hpp"
#include "core/text/utf8.hpp"

namespace zav::desktop {

std::optional<NameRegex> watch_glob_to_regex(std::string_view pattern) {
  return glob_regex(pattern);
}

std::vector<NameRegex> rule_excludes(const WatchRule& rule) {
  std::vector<NameRegex> out;
  for (std::string_view p : kBuiltinExcludes)
    if (auto r = watch_glob_to_regex(p)) out.push_back(std::move(*r));
  for (const std::string& p : rule.exclude)
    if (auto r = watch_glob_to_regex(p)) out.push_back(std::move(*r));
  return out;
}

bool is_excluded(std::string_view name, const std::vector<NameRegex>& excludes) {
  return std::ranges::any_of(excludes, [&](const NameRegex& r) { return r.matches(name); });
}

std::optional<std::string> auto_upload_remote_path(std::string_view root, std::string_view path,
                                                   std::string_view remote_path,
                                                   const std::vector<NameRegex>& excludes) {
  // "/base/" and "/base" are one folder; "/" is the empty base.
  while (!root.empty() && root.back() == '/')
    root.remove_suffix(1);
  auto relative = relative_to_base(root, path);
  if (!relative) return std::nullopt;
  std::string out(remote_path);
  std::string_view rest = *relative;
  // Each component is tested, not just the file name, so a file deep inside an excluded folder is
  // refused too. Remote "/site/" with the rest "a/b.txt" grows to "/site/a", then "/site/a/b.txt".
  while (!rest.empty()) {
    const std::size_t slash = rest.find('/');
    std::string_view component = rest.substr(0, slash);
    // The npos case needs its own branch: npos + 1 wraps to 0, which would keep the whole rest and
    // loop forever.
    rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
    if (!text::is_valid_utf8(component) || is_excluded(component, excludes) || !check_entry_name(component))
      return std::nullopt;
    if (!out.ends_with('/')) out += '/';
    out += component;
  }
  return out;
}

}  // namespace zav::desktop
