// Store operations on `history`: the record with its trim, paging with a search, clearing.
#include <fmt/format.h>

#include <algorithm>

#include "core/db/row.hpp"
#include "core/store/detail/columns.hpp"

#include "core/store/store.hpp"

namespace zav {
namespace {

constexpr std::int64_t kHistoryKept = 20000;
constexpr std::int64_t kTrimEvery = 500;
constexpr std::int64_t kLargestPage = 1000;

// The row as recorded; the database assigns `id`, which the page query selects first. An unknown
// direction text reads as a download.
constexpr auto history_columns() {
  using H = HistoryEntry;
  return std::tuple{db::column("finished_at", &H::finished_at),
                    db::column("direction", &H::direction, detail::text_or(Direction::Download)),
                    db::column("site", &H::site),
                    db::column("dest_site", &H::dest_site),
                    db::column("source", &H::source),
                    db::column("destination", &H::destination),
                    db::column("bytes", &H::bytes),
                    db::column("seconds", &H::seconds),
                    db::column("result", &H::result),
                    db::column("error", &H::error),
                    db::column("digest", &H::digest)};
}

const std::string& insert_sql() {
  static const std::string sql =
      fmt::format("INSERT INTO history({}) VALUES ({})", db::column_list(history_columns()),
                  db::placeholders(history_columns()));
  return sql;
}
constexpr std::string_view kTrimSql = "DELETE FROM history WHERE id <= ?1";
const std::string& page_sql() {
  static const std::string sql = fmt::format(
      "SELECT id, {} FROM history WHERE ?1 = '%%' OR source LIKE ?1 ESCAPE '\\' OR destination LIKE ?1 "
      "ESCAPE "
      "'\\' OR site LIKE ?1 ESCAPE '\\' OR dest_site LIKE ?1 ESCAPE '\\' OR error LIKE ?1 ESCAPE '\\' "
      "ORDER BY finished_at DESC, id DESC LIMIT ?2 OFFSET ?3",
      db::column_list(history_columns()));
  return sql;
}

Result<HistoryEntry> history_entry_from_row(const db::Statement& s) {
  HistoryEntry e;
  ZAV_TRY(e.id, s.int64(0));
  ZAV_TRY_VOID(db::read_row(s, history_columns(), e, 1));
  return e;
}

}  // namespace

Result<std::int64_t> Store::insert_history(const HistoryEntry& e) {
  std::lock_guard lock(mutex_);
  return insert_history_locked(e);
}

Result<std::int64_t> Store::insert_history_locked(const HistoryEntry& e) {
  ZAV_TRY(db::Statement insert, db_.cached(insert_sql()));
  ZAV_TRY_VOID(db::bind_row(insert, history_columns(), e));
  ZAV_TRY_VOID(insert.run());
  // Read under the same hold as the insert, so it is this insert's id and not another thread's.
  const std::int64_t id = db_.last_insert_rowid();
  if (id % kTrimEvery == 0) {
    ZAV_TRY(db::Statement trim, db_.cached(kTrimSql));
    ZAV_TRY_VOID(trim.bind(1, id - kHistoryKept));
    ZAV_TRY_VOID(trim.run());
  }
  return id;
}

Result<std::vector<HistoryEntry>> Store::list_history(std::string_view search, std::int64_t limit,
                                                      std::int64_t offset) {
  // A negative LIMIT means "no limit" to SQLite: never pass one.
  limit = std::clamp<std::int64_t>(limit, 0, kLargestPage);
  offset = std::max<std::int64_t>(offset, 0);
  const std::string pattern = history_search_pattern(search);
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(page_sql()));
  ZAV_TRY_VOID(s.bind_all(pattern, limit, offset));
  return db::read_all(s, history_entry_from_row);
}

Status Store::clear_history() {
  std::lock_guard lock(mutex_);
  return db_.exec("DELETE FROM history");
}

}  // namespace zav
