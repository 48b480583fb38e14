#include "core/db/statement_cache.hpp"

#include <sqlite3.h>

#include "core/db/detail/sqlite_error.hpp"

namespace zav::db {

StatementCache::~StatementCache() {
  clear();
}

void StatementCache::clear() {
  for (Entry& e : idle_)
    sqlite3_finalize(e.stmt);
  by_sql_.clear();
  idle_.clear();
}

Result<Statement> StatementCache::take(std::string_view sql) {
  if (auto it = by_sql_.find(sql); it != by_sql_.end()) {
    sqlite3_stmt* stmt = it->second->stmt;
    idle_.erase(it->second);
    by_sql_.erase(it);
    return Statement(stmt, this);
  }
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(detail::sqlite_error(db_, rc));
  }
  if (!stmt) return fail(CoreError::database("the statement text holds no statement"));
  return Statement(stmt, this);
}

void StatementCache::give_back(sqlite3_stmt* stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  const char* text = sqlite3_sql(stmt);
  std::string sql = text ? text : "";
  if (capacity_ == 0 || by_sql_.contains(sql)) {  // a second copy of a text already kept
    sqlite3_finalize(stmt);
    return;
  }
  idle_.push_front(Entry{std::move(sql), stmt});
  by_sql_.emplace(idle_.front().sql, idle_.begin());
  if (idle_.size() > capacity_) {
    Entry& oldest = idle_.back();
    by_sql_.erase(oldest.sql);
    sqlite3_finalize(oldest.stmt);
    idle_.pop_back();
  }
}

}  // namespace zav::db
