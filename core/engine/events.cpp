#include "core/engine/events.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/engine/event_json.hpp"
#include "core/json/escape.hpp"

namespace zav {

std::string_view event_type(const EngineEvent& e) {
  static constexpr std::string_view kTypes[] = {"job_updated", "jobs_added", "job_removed", "progress",
                                                "queue_changed"};
  return kTypes[e.index()];
}

std::string event_to_json(const EngineEvent& e) {
  // NaN and the infinities are not JSON: a rate that is not a finite number is written null.
  if (const auto* p = std::get_if<Progress>(&e); p && !std::isfinite(p->speed_bps)) {
    std::string out = R"({"type":"progress","id":)";
    json::append_quoted(out, p->id);
    fmt::format_to(std::back_inserter(out), R"(,"bytes_done":{},"bytes_total":)", p->bytes_done);
    out += p->bytes_total ? std::to_string(*p->bytes_total) : "null";
    out += R"(,"speed_bps":null})";
    return out;
  }
  return json::write(e);
}

}  // namespace zav
