// Prepared statements kept for reuse, keyed by their SQL text, least recently used dropped first.
// `take` hands out an idle statement (or prepares one); the Statement gives it back when it is
// destroyed, reset and with its bindings cleared. A text in use twice at once simply gets a second
// statement, finalized when it is given back, so nesting is safe. A kept statement keeps its entry
// while it is in use: taking and giving back allocate nothing. Owned by one Connection and used
// under its owner's lock.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/db/statement.hpp"

struct sqlite3;

namespace zav::db {

class StatementCache {
 public:
  explicit StatementCache(sqlite3* db, std::size_t capacity) : db_(db), capacity_(capacity) {}
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  Result<Statement> take(std::string_view sql);
  void give_back(sqlite3_stmt* stmt);
  // Finalizes every idle statement (before the connection closes, or after a schema change).
  void clear();
  std::size_t idle() const { return idle_; }

 private:
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
    bool in_use;
  };
  using Entries = std::list<Entry>;
  void erase(Entries::iterator e);
  // Finalizes the least recently used idle statements beyond the capacity.
  void trim();

  sqlite3* db_;
  std::size_t capacity_;
  Entries entries_;  // most recently taken first
  std::unordered_map<std::string_view, Entries::iterator> by_sql_;
  std::unordered_map<sqlite3_stmt*, Entries::iterator> by_stmt_;
  std::size_t idle_ = 0;
};

}  // namespace zav::db
