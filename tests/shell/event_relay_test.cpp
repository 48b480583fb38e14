// The engine-event relay: the page's "engine" payloads, the gap after a lagging receiver, and the
// activity reports of finished jobs on department sites.
#include <gtest/gtest.h>

#include <limits>

#include "core/async/broadcast.hpp"
#include "desktop/event_relay.hpp"
#include "tests/shell/recording_events.hpp"
#include "tests/support/task_runner.hpp"

namespace zav::desktop {
namespace {

// Checks the way from an engine event to the page and to the activity reports: the JSON text of
// events, the reports a job gives, and the bridge that carries events from a broadcast channel to
// the sink. This helper fills a job with fixed paths, size and digest, so the expected reports
// differ by direction, state, site and folder flag; tests change copies of it for errors and a
// second site. The first two tests only compare return values, while the last runs the bridge
// until its channel is closed and then reads the sink.
TransferJob job(Direction direction, JobState state, std::string profile, bool is_dir = false) {
  TransferJob j;
  j.id = "j1";
  j.profile_id = std::move(profile);
  j.direction = direction;
  j.state = state;
  j.is_dir = is_dir;
  j.local_path = "/home/u/f.txt";
  j.remote_path = "/srv/f.txt";
  j.bytes_total = 42;
  j.digest = "abc";
  return j;
}

// JSON has no infinity or NaN, so such a rate has to become null or the page could not parse the
// payload. An unknown total is written as null too, not left out.
TEST(EngineEventJson, ProgressWithoutSizeOrFiniteRateAndEmptyLists) {
  EXPECT_EQ(event_to_json(Progress{"a", 5, std::nullopt, std::numeric_limits<double>::infinity()}),
            R"({"type":"progress","id":"a","bytes_done":5,"bytes_total":null,"speed_bps":null})");
  EXPECT_EQ(event_to_json(Progress{"a", 5, 9, std::numeric_limits<double>::quiet_NaN()}),
            R"({"type":"progress","id":"a","bytes_done":5,"bytes_total":9,"speed_bps":null})");
  EXPECT_EQ(event_to_json(Progress{"a", 5, 9, 2.5}),
            R"({"type":"progress","id":"a","bytes_done":5,"bytes_total":9,"speed_bps":2.5})");
  EXPECT_EQ(event_to_json(JobsAdded{}), R"({"type":"jobs_added","jobs":[]})");
  EXPECT_EQ(event_to_json(QueueChanged{}), R"({"type":"queue_changed"})");
}

// A report lists site, action, path, detail, size and digest, in that order. The site id must
// start with "org:" in exactly this case, so "ORG:7" and "org" give nothing.
TEST(ActivityReports, FinishedJobsOnDepartmentSites) {
  using D = Direction;
  using S = JobState;
  TransferJob integrity = job(D::Download, S::Failed, "org:7");
  // This code is what makes a failed job worth a report: the "other failure" case has the same
  // state without it and gives none.
  integrity.error_code = "TRANSFER_INTEGRITY";
  integrity.error = "digests differ";
  // Copied once the code is set, so only the text is missing; the detail then ends after the
  // colon.
  TransferJob no_error_text = integrity;
  no_error_text.error.reset();
  // The state alone does not decide: this job is Completed, yet its code keeps it from being
  // reported as an upload.
  TransferJob skipped = job(D::Upload, S::Completed, "org:7");
  skipped.error_code = "SKIPPED";
  // In a copy profile_id is the source and dest_profile_id the target, and local_path holds the
  // path on the target site. That is why the report for "org:dst" names /home/u/f.txt.
  TransferJob copy = job(D::Copy, S::Completed, "org:src");
  copy.dest_profile_id = "org:dst";
  TransferJob folder_copy = copy;
  folder_copy.is_dir = true;
  // Built afresh and not from copy, so it has no destination site and the report falls back to the
  // source.
  TransferJob failed_copy = job(D::Copy, S::Failed, "org:src");
  failed_copy.error_code = "TRANSFER_INTEGRITY";

  // The flag replaced turns "upload" into "overwrite" and lengthens the detail of a copy. Folders
  // are reported without a size, and a folder download not at all, which is also why a folder copy
  // gives one report where a file copy gives two. The reports are compared in order, the
  // destination of a copy first.
  struct Case {
    const char* what;
    TransferJob job;
    bool replaced;
    std::vector<ActivityReport> reports;
  } const cases[] = {
      {"upload",
       job(D::Upload, S::Completed, "org:7"),
       false,
       {{"org:7", "upload", "/srv/f.txt", {}, 42, "abc"}}},
      {"overwrite",
       job(D::Upload, S::Completed, "org:7"),
       true,
       {{"org:7", "overwrite", "/srv/f.txt", {}, 42, "abc"}}},
      {"folder upload",
       job(D::Upload, S::Completed, "org:7", true),
       false,
       {{"org:7", "upload_folder", "/srv/f.txt", {}, {}, "abc"}}},
      {"own site", job(D::Upload, S::Completed, "sftp-1"), true, {}},
      {"capital prefix", job(D::Upload, S::Completed, "ORG:7"), false, {}},
      {"short id", job(D::Upload, S::Completed, "org"), false, {}},
      {"skipped", skipped, false, {}},
      {"download",
       job(D::Download, S::Completed, "org:7"),
       false,
       {{"org:7", "download", "/srv/f.txt", {}, 42, {}}}},
      {"folder download", job(D::Download, S::Completed, "org:7", true), false, {}},
      {"copy",
       copy,
       true,
       {{"org:dst", "copy", "/home/u/f.txt", "from another site, replacing the file that was here", 42,
         "abc"},
        {"org:src", "download", "/srv/f.txt", "copied to another site", 42, {}}}},
      {"folder copy",
       folder_copy,
       false,
       {{"org:dst", "copy_folder", "/home/u/f.txt", "from another site", {}, "abc"}}},
      {"integrity",
       integrity,
       false,
       {{"org:7", "corrupt", "/srv/f.txt", "download failed its integrity check: digests differ", 42, {}}}},
      {"integrity without text",
       no_error_text,
       false,
       {{"org:7", "corrupt", "/srv/f.txt", "download failed its integrity check: ", 42, {}}}},
      {"copy integrity without destination",
       failed_copy,
       false,
       {{"org:src", "corrupt", "/home/u/f.txt", "copy between sites failed its integrity check: ", 42, {}}}},
      {"other failure", job(D::Upload, S::Failed, "org:7"), false, {}},
      {"running", job(D::Upload, S::Active, "org:7"), false, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(activity_reports(c.job, c.replaced), c.reports) << c.what;
}

TEST(EngineEventBridge, ForwardsInOrderAndReportsAGapAsOneQueueChange) {
  test::TaskRunner runner;
  auto events = std::make_shared<test::RecordingEvents>();
  AppParts parts;
  parts.events = events;
  parts.executor = runner.runtime().executor();
  const App app(std::move(parts));

  // Held in an optional so that reset can destroy the sender and close the channel while the
  // receiver lives on.
  std::optional<BroadcastSender<EngineEvent>> sender = broadcast<EngineEvent>(2);
  BroadcastReceiver<EngineEvent> receiver = sender->subscribe();
  // The channel holds 2, so "0" and "1" are pushed out and "2" and "3" remain. The receiver is
  // already subscribed and therefore counts as lagging.
  for (int i = 0; i < 4; ++i)
    sender->send(JobRemoved{std::to_string(i)});  // two more than the channel keeps
  sender.reset();                                 // closed: the relay ends after what is left
  // Everything is sent before the bridge starts, so the gap does not depend on timing. The run
  // returns when the bridge ends, and the sink can be read without waiting.
  runner.run(engine_event_bridge(app, std::move(receiver), nullptr));

  std::vector<std::string> payloads;
  for (const test::SentEvent& e : events->sent()) {
    EXPECT_EQ(e.event, "engine");
    EXPECT_EQ(e.label, "");
    payloads.push_back(e.payload);
  }
  // One queue change stands for both lost events and comes before the two that were left, so the
  // page can reload first and then apply them.
  EXPECT_EQ(payloads,
            (std::vector<std::string>{R"({"type":"queue_changed"})", R"({"type":"job_removed","id":"2"})",
                                      R"({"type":"job_removed","id":"3"})"}));
}

}  // namespace
}  // namespace zav::desktop
