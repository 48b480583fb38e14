// The level filter: which (level, target) pairs reach the sinks. Built from directives separated
// by commas, each a level ("info"), a target and a level ("zav_core::store=debug"), or a bare target
// (all its levels); empty pieces are skipped. The most specific target directive whose target
// begins the event's target decides; otherwise the last bare level; with neither, nothing passes.
// A Filter is an immutable value, safe to share between threads.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/log/level.hpp"

namespace zav::log {

class Filter {
 public:
  // The default filter: every target, levels info and up.
  Filter() = default;
  explicit Filter(Threshold default_threshold) : default_(default_threshold) {}

  // None when any directive does not parse. The empty text gives a filter that lets nothing through.
  static std::optional<Filter> parse(std::string_view directives);

  bool allows(Level level, std::string_view target) const;
  // The most verbose level any directive lets through (Off when none does): a quick first check.
  Threshold most_verbose() const;

 private:
  struct Directive {
    std::string target;
    Threshold threshold;
  };
  std::optional<Threshold> default_ = Threshold::Info;
  std::vector<Directive> targets_;  // longest target first
};

}  // namespace zav::log
