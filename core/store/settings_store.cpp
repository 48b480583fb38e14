// Store operations on the settings document (row 'app' of `settings`): load with its one
// migration, save with its limit checks, and the read-change-save of update_settings.
#include "core/json/store_records.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

namespace zav {
namespace {

constexpr std::string_view kLogTarget = "zav_core::store";
// The value only when it is text, and its type: a value of another type must not fail the load.
constexpr std::string_view kLoadSql =
    "SELECT CASE typeof(value) WHEN 'text' THEN value END, typeof(value) FROM settings WHERE key = 'app'";
constexpr std::string_view kSaveSql =
    "INSERT INTO settings(key, value) VALUES ('app', ?1) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value";
// Where a stored text that no longer reads is put aside before a save replaces it.
constexpr std::string_view kKeepUnreadableSql =
    "INSERT INTO settings(key, value) SELECT 'app.unreadable', value FROM settings WHERE key = 'app' "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value";

constexpr std::uint64_t kMostAtOnce = 100;

Status check_limits(const Settings& s) {
  if (s.maxConcurrent == 0 || s.maxPerServer == 0 || s.maxAttempts == 0)
    return fail(CoreError::invalid("limits must be at least 1"));
  if (s.maxConcurrent > kMostAtOnce || s.maxPerServer > kMostAtOnce)
    return fail(CoreError::invalid("at most 100 simultaneous transfers"));
  return {};
}

// A document written before limitsVersion existed carries the old default pair 4 and 2.
void migrate_limits(Settings& s) {
  if (s.limitsVersion != 0) return;
  s.limitsVersion = 1;
  if (s.maxConcurrent == 4 && s.maxPerServer == 2) {
    s.maxConcurrent = 10;
    s.maxPerServer = 6;
  }
}

}  // namespace

Result<Store::StoredSettings> Store::read_stored_settings() {
  StoredSettings out;
  ZAV_TRY(db::Statement s, db_.cached(kLoadSql));
  ZAV_TRY(bool row, s.step());
  if (!row) return out;
  ZAV_TRY(out.text, s.opt_text(0));
  ZAV_TRY(std::string type, s.text(1));
  out.other_type = type != "text" && type != "null";
  return out;
}

// The record a stored row gives: the defaults when there is none or it does not read.
Settings Store::settings_from_stored(const StoredSettings& stored) {
  if (!stored.text && !stored.other_type) return Settings{};
  std::optional<std::string> problem;
  std::optional<Settings> read;
  if (stored.text) {
    auto r = json::read<Settings>(*stored.text);
    if (r)
      read = std::move(*r);
    else
      problem = r.error().detail;
  } else {
    problem = "the stored value is not text";
  }
  if (!read) {
    std::lock_guard lock(report_mutex_);
    std::string seen = stored.text.value_or("");
    if (!reported_once_ || reported_bad_settings_ != seen) {
      reported_once_ = true;
      reported_bad_settings_ = std::move(seen);
      ZAV_LOG_WARN(kLogTarget, "settings: the stored settings cannot be read, the defaults are used: {}",
                   *problem);
    }
    return Settings{};
  }
  migrate_limits(*read);
  return std::move(*read);
}

Result<Settings> Store::load_settings() {
  ZAV_TRY_VOID(follow_outside());
  return seen_settings();
}

Result<bool> Store::settings_readable() {
  ZAV_TRY_VOID(follow_outside());
  StoredSettings stored;
  {
    std::lock_guard lock(mutex_);
    ZAV_TRY(stored, read_stored_settings());
  }
  if (!stored.text) return !stored.other_type;
  return json::read<Settings>(*stored.text).has_value();
}

Result<Settings> Store::seen_settings() {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(cache_mutex_);
    if (settings_copy_) return *settings_copy_;
    generation = cache_generation_;
  }
  StoredSettings stored;
  {
    std::lock_guard lock(mutex_);
    ZAV_TRY(stored, read_stored_settings());
  }
  Settings settings = settings_from_stored(stored);
  std::lock_guard lock(cache_mutex_);
  if (generation == cache_generation_) settings_copy_ = settings;
  return settings;
}

Status Store::write_settings_locked(const Settings& settings, const StoredSettings& current) {
  if (current.other_type || (current.text && !json::read<Settings>(*current.text))) {
    ZAV_TRY(db::Statement keep, db_.cached(kKeepUnreadableSql));
    ZAV_TRY_VOID(keep.run());
  }
  ZAV_TRY(db::Statement save, db_.cached(kSaveSql));
  ZAV_TRY_VOID(save.bind(1, json::write(settings)));
  return save.run();
}

Status Store::save_settings(const Settings& settings) {
  ZAV_TRY_VOID(check_limits(settings));
  Status written;
  {
    std::lock_guard lock(mutex_);
    auto current = read_stored_settings();
    written = current ? write_settings_locked(settings, *current) : fail(std::move(current.error()));
  }
  // Read back on the next load, so the copy is exactly what a load of the row gives.
  drop_cached();
  return written;
}

Status Store::update_settings(const std::function<Status(Settings&)>& change) {
  Status written;
  {
    std::lock_guard lock(mutex_);
    written = [&]() -> Status {
      ZAV_TRY(StoredSettings current, read_stored_settings());
      Settings settings = settings_from_stored(current);
      ZAV_TRY_VOID(change(settings));
      ZAV_TRY_VOID(check_limits(settings));
      return write_settings_locked(settings, current);
    }();
  }
  drop_cached();
  return written;
}

}  // namespace zav
