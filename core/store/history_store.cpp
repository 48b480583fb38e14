// Store operations on `history`: the record with its trim, paging with a search, clearing.
#include <algorithm>

#include "core/store/store.hpp"

namespace zav {
namespace {

constexpr std::int64_t kHistoryKept = 20000;
constexpr std::int64_t kTrimEvery = 500;
constexpr std::int64_t kLargestPage = 1000;

constexpr std::string_view kInsertSql =
    "INSERT INTO history(finished_at, direction, site, dest_site, source, destination, bytes, seconds, "
    "result, "
    "error, digest) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11)";
constexpr std::string_view kTrimSql = "DELETE FROM history WHERE id <= ?1";
constexpr std::string_view kPageSql =
    "SELECT id, finished_at, direction, site, dest_site, source, destination, bytes, seconds, result, error, "
    "digest "
    "FROM history WHERE ?1 = '%%' OR source LIKE ?1 ESCAPE '\\' OR destination LIKE ?1 ESCAPE '\\' OR site "
    "LIKE "
    "?1 ESCAPE '\\' OR dest_site LIKE ?1 ESCAPE '\\' OR error LIKE ?1 ESCAPE '\\' ORDER BY finished_at DESC, "
    "id "
    "DESC LIMIT ?2 OFFSET ?3";

Result<HistoryEntry> history_entry_from_row(const db::Statement& s) {
  HistoryEntry e;
  ZAV_TRY(e.id, s.int64(0));
  ZAV_TRY(e.finished_at, s.int64(1));
  ZAV_TRY(std::string direction, s.text(2));
  e.direction = direction_from_text(direction);
  ZAV_TRY(e.site, s.text(3));
  ZAV_TRY(e.dest_site, s.opt_text(4));
  ZAV_TRY(e.source, s.text(5));
  ZAV_TRY(e.destination, s.text(6));
  ZAV_TRY(e.bytes, s.int64(7));
  ZAV_TRY(e.seconds, s.real(8));
  ZAV_TRY(e.result, s.text(9));
  ZAV_TRY(e.error, s.opt_text(10));
  ZAV_TRY(e.digest, s.opt_text(11));
  return e;
}

}  // namespace

Result<std::int64_t> Store::insert_history(const HistoryEntry& e) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement insert, db_.cached(kInsertSql));
  ZAV_TRY_VOID(insert.bind_all(e.finished_at, to_text(e.direction), e.site, e.dest_site, e.source,
                               e.destination, e.bytes, e.seconds, e.result, e.error, e.digest));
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
  ZAV_TRY(db::Statement s, db_.cached(kPageSql));
  ZAV_TRY_VOID(s.bind_all(pattern, limit, offset));
  return db::read_all(s, history_entry_from_row);
}

Status Store::clear_history() {
  std::lock_guard lock(mutex_);
  return db_.exec("DELETE FROM history");
}

}  // namespace zav
