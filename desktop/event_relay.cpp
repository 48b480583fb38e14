/*
 * Feeds two outputs that do not depend on each other: page events, forwarded from the broadcast
 * channel as they arrive, and activity reports, worked out from the job itself. A report's path
 * starts in record_job_activity, which takes the replaced mark, passes through activity_reports,
 * which chooses by the job's state, and for completed jobs through completed_reports, which
 * chooses by direction. add_if_org is the one gate every report passes.
 */
#include "desktop/event_relay.hpp"

#include <fmt/format.h>

#include "core/engine/engine.hpp"
#include "core/log/logger.hpp"

namespace zav::desktop {

namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::events";

std::string_view integrity_word(Direction d) {
  switch (d) {
    case Direction::Upload:
      return "upload";
    case Direction::Download:
      return "download";
    case Direction::Copy:
      return "copy between sites";
  }
  return "";
}

// The test is on the report's own site, not on the job: a copy between an organisation site and
// another one is reported for the organisation's side alone.
void add_if_org(std::vector<ActivityReport>& out, ActivityReport report) {
  if (is_org_site(report.site_id)) out.push_back(std::move(report));
}

void completed_reports(std::vector<ActivityReport>& out, const TransferJob& job, bool replaced) {
  const std::optional<std::uint64_t> file_size = job.is_dir ? std::nullopt : job.bytes_total;
  switch (job.direction) {
    case Direction::Upload: {
      // is_dir is tested first, so the replaced mark matters for files only: a folder gives
      // "upload_folder" either way, a file gives "overwrite" or "upload".
      const char* action = job.is_dir ? "upload_folder" : replaced ? "overwrite" : "upload";
      add_if_org(out, {job.profile_id, action, job.remote_path, std::nullopt, file_size, job.digest});
      break;
    }
    case Direction::Download:
      if (!job.is_dir)
        add_if_org(out, {job.profile_id, "download", job.remote_path, std::nullopt, job.bytes_total, {}});
      break;
    case Direction::Copy:
      // A copy touches two sites, and for it local_path is the path on the destination. With both
      // sites in the organisation, a file gives "copy" for the destination and then "download" for
      // the source; a folder gives "copy_folder" alone, as folder downloads are not reported.
      if (job.dest_profile_id) {
        const char* details =
            replaced ? "from another site, replacing the file that was here" : "from another site";
        add_if_org(out, {*job.dest_profile_id, job.is_dir ? "copy_folder" : "copy", job.local_path, details,
                         file_size, job.digest});
      }
      if (!job.is_dir)
        add_if_org(
            out,
            {job.profile_id, "download", job.remote_path, "copied to another site", job.bytes_total, {}});
      break;
  }
}

}  // namespace

std::vector<ActivityReport> activity_reports(const TransferJob& job, bool replaced) {
  std::vector<ActivityReport> out;
  if (job.state == JobState::Failed && job.error_code == "TRANSFER_INTEGRITY") {
    const bool copy = job.direction == Direction::Copy;
    // A damaged copy is reported against the destination and its path there, an upload or download
    // against the job's one site and remote_path.
    const std::string& site = copy && job.dest_profile_id ? *job.dest_profile_id : job.profile_id;
    add_if_org(out, {site, "corrupt", copy ? job.local_path : job.remote_path,
                     fmt::format("{} failed its integrity check: {}", integrity_word(job.direction),
                                 job.error.value_or("")),
                     job.bytes_total, std::nullopt});
  } else if (job.state == JobState::Completed && job.error_code != "SKIPPED") {
    completed_reports(out, job, replaced);
  }
  return out;
}

Status emit_engine_event(const App& app, const EngineEvent& event) {
  return app.emit("engine", event_to_json(event));
}

void record_job_activity(OrgState& org, Engine& engine, const TransferJob& job) {
  const bool ends = (job.state == JobState::Failed && job.error_code == "TRANSFER_INTEGRITY") ||
                    job.state == JobState::Completed;
  if (!ends) return;
  // Every finished job clears its mark, on any site, so the set never keeps it.
  const bool replaced = engine.take_replaced(job.id);
  // A job completed as "SKIPPED" gets this far too but gives an empty list, so for it only the
  // mark is cleared.
  for (ActivityReport& report : activity_reports(job, replaced))
    org.report_activity(std::move(report));
}

// The parameters are taken by value so that they live in the coroutine's frame; references could
// dangle while it waits in recv after its starter has returned.
Task<void> engine_event_bridge(App app, BroadcastReceiver<EngineEvent> receiver,
                               std::shared_ptr<Engine> engine) {
  // Holding the engine keeps the channel's sending side, so the channel stays open while this runs.
  const std::shared_ptr<Engine> keep = std::move(engine);
  for (;;) {
    BroadcastRecv<EngineEvent> got = co_await receiver.recv();
    if (got.is_closed()) co_return;
    if (got.is_lagged()) {
      // However many events were missed, one QueueChanged stands for them all, because it names no
      // job and so needs nothing from the lost events.
      ZAV_LOG_DEBUG(kLogTarget, "ui event stream lagged by {}", got.missed());
      (void)emit_engine_event(app, QueueChanged{});
      continue;
    }
    if (!got.is_value()) continue;
    const EngineEvent& event = got.value();
    (void)emit_engine_event(app, event);
  }
}

}  // namespace zav::desktop
