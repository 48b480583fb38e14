// The engine's broadcast messages: every change of the queue is announced as one EngineEvent, and
// the application relays each one to the page as the event "engine" in the JSON form below.
// Plain values; the channel that carries them is the Engine's (engine.hpp).
#pragma once

#include "core/store/transfer_job.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zav {

struct JobUpdated {
  TransferJob job;
  bool operator==(const JobUpdated&) const = default;
};
struct JobsAdded {
  std::vector<TransferJob> jobs;
  bool operator==(const JobsAdded&) const = default;
};
struct JobRemoved {
  std::string id;
  bool operator==(const JobRemoved&) const = default;
};
struct Progress {
  std::string id;
  std::uint64_t bytes_done = 0;
  std::optional<std::uint64_t> bytes_total;
  double speed_bps = 0;
  bool operator==(const Progress&) const = default;
};
struct QueueChanged {
  bool operator==(const QueueChanged&) const = default;
};

using EngineEvent = std::variant<JobUpdated, JobsAdded, JobRemoved, Progress, QueueChanged>;

// The most jobs one jobs_added event carries: a large enqueue is announced in several events, so
// no single message (and no page update) holds a whole queue of many thousand jobs.
inline constexpr std::size_t kJobsPerEvent = 500;

// "job_updated", "jobs_added", "job_removed", "progress", "queue_changed".
std::string_view event_type(const EngineEvent& e);

// One object: "type" first, then the variant's fields in declared order ("job" / "jobs" as the
// job record's JSON form; "bytes_total" null when absent).
std::string event_to_json(const EngineEvent& e);

}  // namespace zav
