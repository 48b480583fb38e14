// Store operations on `schedules`: save, list by name, delete. Each holds the lock from start to
// end, JSON writing and reading included, so a listing never sees half of a save.
#include <algorithm>

#include "core/json/store_records.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"
#include "core/text/unicode.hpp"

namespace zav {
namespace {

constexpr std::string_view kLogTarget = "zav_core::store";
constexpr std::string_view kSaveSql =
    "INSERT INTO schedules(id, data) VALUES (?1, ?2) ON CONFLICT(id) DO UPDATE SET data = excluded.data";

}  // namespace

Status Store::save_schedule(const ScheduledJob& job) {
  std::lock_guard lock(mutex_);
  const std::string data = json::write(job);
  ZAV_TRY(db::Statement s, db_.cached(kSaveSql));
  ZAV_TRY_VOID(s.bind_all(job.id, data));
  return s.run();
}

Result<std::vector<ScheduledJob>> Store::list_schedules() {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached("SELECT data FROM schedules"));
  // A data value that is not text (or not UTF-8) fails the list; text that is not a job costs its row.
  ZAV_TRY(std::vector<std::string> texts,
          db::read_all(s, [](const db::Statement& row) { return row.text(0); }));
  struct Named {
    std::string key;
    ScheduledJob job;
  };
  std::vector<Named> jobs;
  for (const std::string& text : texts) {
    auto job = json::read<ScheduledJob>(text);
    if (!job) {
      ZAV_LOG_WARN(kLogTarget, "schedules: skipping unreadable job: {}", job.error().detail);
      continue;
    }
    std::string key = text::unicode_lower(job->name);
    jobs.push_back({std::move(key), std::move(*job)});
  }
  std::stable_sort(jobs.begin(), jobs.end(), [](const Named& a, const Named& b) { return a.key < b.key; });
  std::vector<ScheduledJob> out;
  out.reserve(jobs.size());
  for (Named& n : jobs)
    out.push_back(std::move(n.job));
  return out;
}

Status Store::delete_schedule(std::string_view id) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached("DELETE FROM schedules WHERE id = ?1"));
  ZAV_TRY_VOID(s.bind(1, id));
  return s.run();
}

}  // namespace zav
