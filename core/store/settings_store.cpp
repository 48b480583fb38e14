// Store operations on the settings document (row 'app' of `settings`): load with its one
// migration, save with its limit checks, and the read-change-save of update_settings.
#include "core/json/store_records.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

namespace zav {
namespace {

constexpr std::string_view kLogTarget = "zav_core::store";
constexpr std::string_view kLoadSql = "SELECT value FROM settings WHERE key = 'app'";
constexpr std::string_view kSaveSql =
    "INSERT INTO settings(key, value) VALUES ('app', ?1) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value";
// Where a stored text that no longer reads is put aside before a save replaces it.
constexpr std::string_view kKeepUnreadableSql =
    "INSERT INTO settings(key, value) VALUES ('app.unreadable', ?1) ON CONFLICT(key) DO UPDATE SET value = "
    "excluded.value";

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

Result<std::optional<std::string>> stored_text(db::Connection& db) {
  ZAV_TRY(db::Statement s, db.cached(kLoadSql));
  ZAV_TRY(bool row, s.step());
  if (!row) return std::optional<std::string>();
  return s.opt_text(0);
}

}  // namespace

// The record a stored text gives: the defaults when there is none or it does not read.
Settings Store::settings_from_text(const std::optional<std::string>& text) {
  if (!text) return Settings{};
  auto read = json::read<Settings>(*text);
  if (!read) {
    std::lock_guard lock(report_mutex_);
    if (reported_bad_settings_ != *text) {
      reported_bad_settings_ = *text;
      ZAV_LOG_WARN(kLogTarget, "settings: the stored settings cannot be read, the defaults are used: {}",
                   read.error().detail);
    }
    return Settings{};
  }
  migrate_limits(*read);
  return std::move(*read);
}

Result<Settings> Store::load_settings() {
  std::optional<std::string> text;
  {
    std::lock_guard lock(mutex_);
    ZAV_TRY(text, stored_text(db_));
  }
  return settings_from_text(text);
}

Status Store::write_settings_locked(const Settings& settings, const std::optional<std::string>& current) {
  if (current && !json::read<Settings>(*current)) {
    ZAV_TRY(db::Statement keep, db_.cached(kKeepUnreadableSql));
    ZAV_TRY_VOID(keep.bind(1, *current));
    ZAV_TRY_VOID(keep.run());
  }
  ZAV_TRY(db::Statement save, db_.cached(kSaveSql));
  ZAV_TRY_VOID(save.bind(1, json::write(settings)));
  return save.run();
}

Status Store::save_settings(const Settings& settings) {
  ZAV_TRY_VOID(check_limits(settings));
  std::lock_guard lock(mutex_);
  ZAV_TRY(std::optional<std::string> current, stored_text(db_));
  return write_settings_locked(settings, current);
}

Status Store::update_settings(const std::function<Status(Settings&)>& change) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(std::optional<std::string> current, stored_text(db_));
  Settings settings = settings_from_text(current);
  ZAV_TRY_VOID(change(settings));
  ZAV_TRY_VOID(check_limits(settings));
  return write_settings_locked(settings, current);
}

}  // namespace zav
