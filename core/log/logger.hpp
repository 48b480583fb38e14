// The process-wide logging entry: the level filter, the ordered list of sinks and the macros that
// log. A call costs one relaxed atomic load when its level is below every directive; otherwise the
// filter is asked, and only then are the arguments formatted. Configuration and logging are safe
// from any thread; configuration changes apply to events that start after them. Logging never fails.
//
//   ZAV_LOG_INFO("zav_core::store", "opened {}", path);
//   ZAV_LOG_FIELDS(zav::log::Level::Warn, "zav_core::engine", "job failed", zav::log::kv("id", id));
#pragma once

#include <atomic>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "core/log/field.hpp"
#include "core/log/filter.hpp"
#include "core/log/level.hpp"
#include "core/log/sink.hpp"

namespace zav::log {

void set_filter(Filter filter);
// Sinks receive events in the order they were added.
void add_sink(std::shared_ptr<Sink> sink);
void remove_sink(const std::shared_ptr<Sink>& sink);
void set_sinks(std::vector<std::shared_ptr<Sink>> sinks);

namespace detail {
// The most verbose threshold that can pass (Off while there is no sink).
inline std::atomic<std::uint8_t> g_most_verbose{static_cast<std::uint8_t>(Threshold::Off)};
bool enabled_slow(Level level, std::string_view target);
}  // namespace detail

inline bool enabled(Level level, std::string_view target) {
  if (static_cast<std::uint8_t>(level) < detail::g_most_verbose.load(std::memory_order_relaxed)) return false;
  return detail::enabled_slow(level, target);
}

// Hands one event with its fields, in order, to the sinks (after the filter). For bridges from
// other logging facilities; code of this program uses the macros.
void dispatch(Level level, std::string_view target, std::span<const Field> fields);

namespace detail {
template <class... A>
void emit_format(Level level, std::string_view target, fmt::format_string<A...> format, A&&... args) {
  const std::string text = fmt::format(format, std::forward<A>(args)...);
  const Field field{"message", std::string_view(text)};
  dispatch(level, target, std::span(&field, 1));
}
inline void emit_fields(Level level, std::string_view target, std::string_view message,
                        std::initializer_list<Field> fields) {
  std::vector<Field> all;
  all.reserve(fields.size() + 1);
  all.push_back({"message", message});
  all.insert(all.end(), fields.begin(), fields.end());
  dispatch(level, target, all);
}
}  // namespace detail

}  // namespace zav::log

#define ZAV_LOG(level, target, ...)                                                                      \
  do {                                                                                                   \
    if (::zav::log::enabled(level, target)) ::zav::log::detail::emit_format(level, target, __VA_ARGS__); \
  } while (0)
#define ZAV_LOG_FIELDS(level, target, message, ...)                           \
  do {                                                                        \
    if (::zav::log::enabled(level, target))                                   \
      ::zav::log::detail::emit_fields(level, target, message, {__VA_ARGS__}); \
  } while (0)
#define ZAV_LOG_TRACE(target, ...) ZAV_LOG(::zav::log::Level::Trace, target, __VA_ARGS__)
#define ZAV_LOG_DEBUG(target, ...) ZAV_LOG(::zav::log::Level::Debug, target, __VA_ARGS__)
#define ZAV_LOG_INFO(target, ...) ZAV_LOG(::zav::log::Level::Info, target, __VA_ARGS__)
#define ZAV_LOG_WARN(target, ...) ZAV_LOG(::zav::log::Level::Warn, target, __VA_ARGS__)
#define ZAV_LOG_ERROR(target, ...) ZAV_LOG(::zav::log::Level::Error, target, __VA_ARGS__)
