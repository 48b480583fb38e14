/*
 * Keeps prepared statements in one list ordered by when they were last taken, with two indexes
 * into it: by SQL text for take, by handle for give_back. A statement handed out stays listed but
 * marked, and clearing and trimming pass over it, so the list can exceed its capacity until
 * statements return.
 */
#include "core/db/statement_cache.hpp"

#include <sqlite3.h>

#include "core/db/detail/sqlite_error.hpp"

namespace zav::db {

namespace {

Result<sqlite3_stmt*> prepare_persistent(sqlite3* db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                              nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(detail::sqlite_error(db, rc));
  }
  // Blank or comment-only SQL compiles without an error but yields a null handle.
  if (!stmt) return fail(CoreError::database("the statement text holds no statement"));
  return stmt;
}

}  // namespace

StatementCache::~StatementCache() {
  clear();
}

// The indexes go before the entry, since the by_sql_ key is a view into the entry's own string.
// The caller finalizes the handle.
void StatementCache::erase(Entries::iterator e) {
  by_sql_.erase(e->sql);
  by_stmt_.erase(e->stmt);
  if (!e->in_use) --idle_;
  entries_.erase(e);
}

void StatementCache::clear() {
  // Statements in use stay listed: they come back (and are kept) when their holders are done.
  for (auto e = entries_.begin(); e != entries_.end();) {
    auto next = std::next(e);
    if (!e->in_use) {
      sqlite3_finalize(e->stmt);
      erase(e);
    }
    e = next;
  }
}

void StatementCache::trim() {
  for (auto e = entries_.end(); entries_.size() > capacity_ && e != entries_.begin();) {
    --e;
    if (e->in_use) continue;
    // Stepping past the victim first keeps e valid after the erase; the next round's decrement
    // lands on the entry before it.
    auto victim = e++;
    sqlite3_finalize(victim->stmt);
    erase(victim);
  }
}

Result<Statement> StatementCache::take(std::string_view sql) {
  if (auto it = by_sql_.find(sql); it != by_sql_.end()) {
    Entries::iterator e = it->second;
    if (!e->in_use) {
      e->in_use = true;
      --idle_;
      // splice relinks the node without invalidating iterators, so both indexes stay correct.
      entries_.splice(entries_.begin(), entries_, e);
      return Statement(e->stmt, this);
    }
    // In use already: a twin of its own, finalized when it is given back.
    ZAV_TRY(sqlite3_stmt * twin, prepare_persistent(db_, sql));
    return Statement(twin, this);
  }
  ZAV_TRY(sqlite3_stmt * stmt, prepare_persistent(db_, sql));
  // With no capacity the statement gets no entry, so give_back finalizes it.
  if (capacity_ == 0) return Statement(stmt, this);
  entries_.push_front(Entry{std::string(sql), stmt, true});
  by_sql_.emplace(entries_.front().sql, entries_.begin());
  by_stmt_.emplace(stmt, entries_.begin());
  trim();
  return Statement(stmt, this);
}

void StatementCache::give_back(sqlite3_stmt* stmt) {
  auto it = by_stmt_.find(stmt);
  if (it == by_stmt_.end()) {  // a twin, or kept by no entry
    sqlite3_finalize(stmt);
    return;
  }
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  it->second->in_use = false;
  ++idle_;
  trim();
}

}  // namespace zav::db
