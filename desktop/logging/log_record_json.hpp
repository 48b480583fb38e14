// The JSON of a LogRecord, as get_logs answers it and the "log" event carries it:
// {"seq":…,"ts":…,"level":…,"target":…,"message":…}.
#pragma once

#include "core/json/json.hpp"
#include "desktop/logging/log_store.hpp"

template <>
struct zav::json::Record<zav::desktop::LogRecord> {
  static constexpr std::string_view name = "LogRecord";
  static auto fields() {
    using R = zav::desktop::LogRecord;
    return std::tuple{field("seq", &R::seq), field("ts", &R::ts), field("level", &R::level),
                      field("target", &R::target), field("message", &R::message)};
  }
};
