/*
 * Turns the engine's event stream into at most one notification per batch of transfers. Each event
 * goes through the batch's counter, which reports when a file job has ended; only then is the
 * store asked whether open jobs remain. If none do, the batch is closed, its counts are reset, and
 * the settings and the notice rules decide whether something is shown. The batch has no lock, so
 * it must stay with the one coroutine that owns it.
 */
#include "desktop/notices/transfer_notices.hpp"

#include <fmt/format.h>

#include <array>

#include "core/log/logger.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::notices";
constexpr std::array kOpenStates{JobState::Queued, JobState::Preparing, JobState::Active, JobState::Verifying,
                                 JobState::RetryWait};

// The last non-empty part of a path ("/" or "\" between parts), or the path itself when it has none.
std::string last_part(const std::string& path) {
  // Separators at the end are skipped first: in "/a/b/" `end` is 3 and the separator before it is
  // at 2, so the result is "b".
  auto end = path.find_last_not_of("/\\");
  if (end == std::string::npos) return path;
  auto begin = path.find_last_of("/\\", end);
  return path.substr(begin == std::string::npos ? 0 : begin + 1,
                     end - (begin == std::string::npos ? 0 : begin + 1) + 1);
}

}  // namespace

std::string format_size(std::uint64_t bytes) {
  constexpr double kKb = 1024.0, kMb = kKb * 1024, kGb = kMb * 1024;
  if (bytes < 1024) return fmt::format("{} bytes", bytes);
  auto b = static_cast<double>(bytes);
  if (b < kMb) return fmt::format("{:.1f} KB", b / kKb);
  if (b < kGb) return fmt::format("{:.1f} MB", b / kMb);
  return fmt::format("{:.1f} GB", b / kGb);
}

bool TransferBatch::count(const EngineEvent& event, Clock::time_point now) {
  if (std::holds_alternative<JobsAdded>(event)) {
    // Only the first event sets the start; later ones must not move it, or a long batch would look
    // short.
    if (!started_) started_ = now;
    return false;
  }
  const auto* updated = std::get_if<JobUpdated>(&event);
  if (!updated) return false;
  if (!started_) started_ = now;
  const auto& job = updated->job;
  // Folder jobs can start a batch but are neither counted nor able to end it.
  if (job.is_dir) return false;
  switch (job.state) {
    case JobState::Completed:
      ++counts_.done;
      // A job whose size was never known adds 0 bytes, yet still counts as done.
      counts_.bytes += job.bytes_total.value_or(0);
      break;
    case JobState::Failed:
      ++counts_.failed;
      break;
    case JobState::Cancelled:
      break;
    default:
      return false;
  }
  // The name comes from the side the file was read from: the local path for an upload, the remote
  // path otherwise.
  counts_.last_name = last_part(job.direction == Direction::Upload ? job.local_path : job.remote_path);
  return true;
}

TransferBatch::Ended TransferBatch::end(Clock::time_point now) {
  Ended out = std::move(counts_);
  out.long_batch = started_ && now - *started_ >= std::chrono::seconds(10);
  started_.reset();
  // A moved-from string has no promised content and the moved numbers keep their values, so the
  // counts are replaced outright for the next batch.
  counts_ = Ended{};
  return out;
}

std::optional<Notice> notice_for(const TransferBatch::Ended& b) {
  // Three files done in 4 s without a failure give no notice; one failure in the same time does.
  if (b.done + b.failed == 0 || (b.failed == 0 && !b.long_batch)) return std::nullopt;
  if (b.failed == 0) {
    if (b.done == 1)
      return Notice{"Transfers finished", fmt::format("{} ({})", b.last_name, format_size(b.bytes))};
    return Notice{"Transfers finished", fmt::format("{} files, {}", b.done, format_size(b.bytes))};
  }
  if (b.done > 0)
    return Notice{"Some transfers failed",
                  fmt::format("{} done, {} failed. Open ZAV Courier to retry.", b.done, b.failed)};
  return Notice{"Some transfers failed", fmt::format("{} file{} failed. Open ZAV Courier to retry.", b.failed,
                                                     b.failed == 1 ? "" : "s")};
}

Task<void> notify_transfers_finished(App app, BroadcastReceiver<EngineEvent> receiver,
                                     std::shared_ptr<platform::Notifier> notifier) {
  TransferBatch batch;
  for (;;) {
    BroadcastRecv<EngineEvent> got = co_await receiver.recv();
    if (got.is_closed()) co_return;
    if (!got.is_value()) continue;  // events lost to a slow reader only cost their counts
    if (!batch.count(got.value(), TransferBatch::Clock::now())) continue;
    auto state = app.try_state<AppState>();
    if (!state) continue;
    // The store, not the event count, decides whether work remains, so missed events cannot hold a
    // batch open. If the store cannot be read the batch stays open, and the next file that ends
    // asks again.
    auto open = state->store->jobs_in_states(kOpenStates);
    if (!open || !open->empty()) continue;
    // Closed before the settings are looked at: with notices switched off the counts must still be
    // dropped, or they would turn up in a later batch.
    auto ended = batch.end(TransferBatch::Clock::now());
    auto settings = state->store->load_settings();
    if (!settings || !settings->notify) continue;
    auto notice = notice_for(ended);
    if (!notice) continue;
    auto shown = notifier->show(notice->title, notice->body);
    if (!shown) ZAV_LOG_DEBUG(kLogTarget, "notification not shown: {}", shown.error().message());
  }
}

}  // namespace zav::desktop
