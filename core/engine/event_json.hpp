// The JSON form of EngineEvent (events.hpp): one object tagged by "type", as the page receives the
// event "engine". Include where an event is written, or where its form is described (the page's
// generated types).
#pragma once

#include "core/engine/events.hpp"
#include "core/json/json.hpp"
#include "core/json/store_records.hpp"

namespace zav::json {

template <>
struct Tagged<zav::EngineEvent> {
  static constexpr std::string_view name = "EngineEvent", tag = "type";
  static auto alternatives() {
    return std::tuple{
        alternative<zav::JobUpdated>("job_updated", "JobUpdated", field("job", &zav::JobUpdated::job)),
        alternative<zav::JobsAdded>("jobs_added", "JobsAdded", field("jobs", &zav::JobsAdded::jobs)),
        alternative<zav::JobRemoved>("job_removed", "JobRemoved", field("id", &zav::JobRemoved::id)),
        alternative<zav::Progress>("progress", "Progress", field("id", &zav::Progress::id),
                                   field("bytes_done", &zav::Progress::bytes_done),
                                   field("bytes_total", &zav::Progress::bytes_total),
                                   field("speed_bps", &zav::Progress::speed_bps)),
        alternative<zav::QueueChanged>("queue_changed", "QueueChanged")};
  }
};

}  // namespace zav::json
