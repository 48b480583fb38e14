#include "core/log/filter.hpp"

#include <algorithm>

namespace zav::log {

namespace {

bool valid_target(std::string_view t) {
  return !t.empty() && std::all_of(t.begin(), t.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == ':' || c == '-' || c == '.';
  });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<Filter> Filter::parse(std::string_view text) {
  Filter f;
  f.default_.reset();
  std::size_t pos = 0;
  while (pos <= text.size()) {
    std::size_t end = text.find(',', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (piece.empty()) continue;
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) {
      if (auto t = parse_threshold(piece)) {
        f.default_ = *t;
      } else if (valid_target(piece)) {
        f.targets_.push_back({std::string(piece), Threshold::Trace});
      } else {
        return std::nullopt;
      }
      continue;
    }
    const std::string_view target = trim(piece.substr(0, eq));
    const auto threshold = parse_threshold(trim(piece.substr(eq + 1)));
    if (!valid_target(target) || !threshold) return std::nullopt;
    f.targets_.push_back({std::string(target), *threshold});
  }
  // Longest target first; among equal targets the later directive wins (stable sort keeps order,
  // so reverse first).
  std::reverse(f.targets_.begin(), f.targets_.end());
  std::stable_sort(f.targets_.begin(), f.targets_.end(),
                   [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
  return f;
}

bool Filter::allows(Level level, std::string_view target) const {
  for (const Directive& d : targets_) {
    if (target.starts_with(d.target)) return passes(level, d.threshold);
  }
  return default_ && passes(level, *default_);
}

Threshold Filter::most_verbose() const {
  Threshold t = default_.value_or(Threshold::Off);
  for (const Directive& d : targets_)
    t = std::min(t, d.threshold);
  return t;
}

}  // namespace zav::log
