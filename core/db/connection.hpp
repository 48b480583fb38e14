// One SQLite connection (RAII): opened for reading and writing, the file created when missing,
// extended error codes on, and a busy time-out so a lock held by another connection is waited for
// before a statement fails as busy. Not shared by itself: the owner (Store) guards it with a lock.
// Every failure is CoreError::Database with SQLite's text.
//
// `prepare` makes a statement for one use; `cached` reuses one from the connection's statement
// cache (for texts run again and again). Statements must be destroyed before their Connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "core/db/statement.hpp"

struct sqlite3;

namespace zav::db {

struct OpenOptions {
  std::chrono::milliseconds busy_timeout{5000};
  std::size_t cached_statements = 64;
};

class Connection {
 public:
  static Result<Connection> open(const std::filesystem::path& file, const OpenOptions& options = {});

  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  Result<Statement> prepare(std::string_view sql);
  Result<Statement> cached(std::string_view sql);
  // Runs one statement without parameters to its end; rows it yields are ignored.
  Status exec(std::string_view sql);

  // The rowid of the latest successful INSERT on this connection.
  std::int64_t last_insert_rowid() const;
  // Rows changed by the latest INSERT, UPDATE or DELETE.
  std::int64_t changes() const;
  // False while a transaction is open.
  bool autocommit() const;
  // Statements idle in the cache, waiting for reuse.
  std::size_t cached_idle() const;
  sqlite3* handle() const;

 private:
  struct Impl;
  explicit Connection(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zav::db
