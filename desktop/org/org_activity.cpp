#include "desktop/org/org_activity.hpp"

#include "core/async/timeout.hpp"
#include "core/log/logger.hpp"
#include "desktop/org/org_request.hpp"
#include "desktop/org/org_state.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::org";

Task<void> upload_activity(std::shared_ptr<OrgState> org) {
  const CancellationToken never;
  for (;;) {
    (void)co_await sleep_for(kActivityGather, never);
    std::vector<json::Value> batch = org->take_activity();
    if (!batch.empty()) {
      org->save_activity(batch);
      json::Value body = json::Value::array(batch);
      Result<json::Value> sent = co_await org_request(*org, "POST", "/activity", std::move(body));
      if (!sent) {
        ZAV_LOG_DEBUG(kLogTarget, "organisation: activity not sent yet ({}); keeping it",
                      sent.error().message());
        // Kept reports go out with the next report's batch; other failures drop the batch.
        if (sent.error().is(CoreError::Kind::Connection)) org->keep_activity(std::move(batch));
      }
      org->save_activity({});
      if (!sent && sent.error().is(CoreError::Kind::Connection)) {
        org->end_upload();
        co_return;
      }
    }
    org->end_upload();
    // A report queued after the take found this task still running: it goes in a batch of its own.
    if (org->pending_activity().empty() || !org->begin_upload()) co_return;
  }
}

}  // namespace

void start_activity_upload(const App& app, std::shared_ptr<OrgState> org) {
  if (!org->begin_upload()) return;
  app.spawn(upload_activity(std::move(org)));
}

}  // namespace zav::desktop
