// The logging chain of the process: the level filter, the log store, then the console.
// The filter is ZAV_LOG's directives when the variable is set, is UTF-8 and every directive parses
// (an empty value lets nothing through); "info" otherwise. The console colours its lines unless
// NO_COLOR holds a non-empty value.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/log/filter.hpp"

namespace zav::desktop {

class LogStore;

// The filter for a value of ZAV_LOG (none: unset).
log::Filter level_filter(std::optional<std::string_view> zav_log);

void install_logging(const std::shared_ptr<LogStore>& logs);

}  // namespace zav::desktop
