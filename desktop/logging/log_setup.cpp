/*
 * Sets up the process-wide logging from the environment, the filter before the sinks.
 */
#include "desktop/logging/log_setup.hpp"

#include <cstdlib>

#include "core/log/console_sink.hpp"
#include "core/log/logger.hpp"
#include "core/text/utf8.hpp"
#include "desktop/logging/log_store.hpp"

namespace zav::desktop {

log::Filter level_filter(std::optional<std::string_view> zav_log) {
  if (zav_log && text::is_valid_utf8(*zav_log))
    if (auto parsed = log::Filter::parse(*zav_log)) return std::move(*parsed);
  return log::Filter();
}

void install_logging(const std::shared_ptr<LogStore>& logs) {
  const char* value = std::getenv("ZAV_LOG");
  // Unset and empty differ: a null pointer becomes none and gives the default filter, while an
  // empty value is passed on to be parsed.
  log::set_filter(level_filter(value ? std::optional<std::string_view>(value) : std::nullopt));
  log::set_sinks({logs, std::make_shared<log::ConsoleSink>(log::console_colour_from_env())});
}

}  // namespace zav::desktop
