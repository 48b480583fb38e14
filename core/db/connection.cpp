/*
 * Opens an SQLite handle, configures it and hands out statements on it. The handle and its
 * statement cache live together in Impl, behind a pointer, so moving a Connection leaves both at
 * the same address. Statements come either newly compiled from prepare or through the cache. A
 * moved-from Connection has no Impl and may only be destroyed or assigned to.
 */
#include "core/db/connection.hpp"

#include <sqlite3.h>

#include "core/db/detail/sqlite_error.hpp"
#include "core/db/statement_cache.hpp"

namespace zav::db {

struct Connection::Impl {
  sqlite3* db;
  StatementCache cache;
  Impl(sqlite3* d, std::size_t capacity) : db(d), cache(d, capacity) {}
  ~Impl() {
    // The cached statements go before the handle is closed; left to the member's own destructor,
    // they would be released only after this body had closed it.
    cache.clear();
    sqlite3_close_v2(db);
  }
};

Connection::Connection(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Connection::Connection(Connection&&) noexcept = default;
// Assigning over an open connection destroys its Impl, and so closes it.
Connection& Connection::operator=(Connection&&) noexcept = default;
Connection::~Connection() = default;

Result<Connection> Connection::open(const std::filesystem::path& file, const OpenOptions& options) {
  // No allocation statistics: kept, they take a process-wide mutex on every allocation SQLite makes.
  // Only possible before SQLite's first use; later it is refused, harmlessly.
  static const int no_stats = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)no_stats;
  sqlite3* db = nullptr;
  // No mutex of SQLite's own around every call: the owner guards the connection with its lock.
  int rc = sqlite3_open_v2(file.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually supplies a handle even when opening fails. The message is read from it first,
    // then it is closed, or it would leak.
    CoreError e = detail::sqlite_error(db, rc);
    sqlite3_close_v2(db);
    return fail(std::move(e));
  }
  sqlite3_extended_result_codes(db, 1);
  rc = sqlite3_busy_timeout(db, static_cast<int>(options.busy_timeout.count()));
  if (rc != SQLITE_OK) {
    CoreError e = detail::sqlite_error(db, rc);
    sqlite3_close_v2(db);
    return fail(std::move(e));
  }
  return Connection(std::make_unique<Impl>(db, options.cached_statements));
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // Compiles the first statement only: the null last argument discards where the rest of the text
  // begins, so "A; B" prepares A and ignores B. The same holds for exec.
  int rc = sqlite3_prepare_v2(impl_->db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return fail(detail::sqlite_error(impl_->db, rc));
  }
  // SQLite reports success with a null statement for empty text or a mere comment, so this needs
  // its own check.
  if (!stmt) return fail(CoreError::database("the statement text holds no statement"));
  return Statement(stmt, nullptr);
}

Result<Statement> Connection::cached(std::string_view sql) {
  return impl_->cache.take(sql);
}

Status Connection::exec(std::string_view sql) {
  ZAV_TRY(Statement s, prepare(sql));
  return s.run();
}

std::int64_t Connection::last_insert_rowid() const {
  return sqlite3_last_insert_rowid(impl_->db);
}

std::int64_t Connection::changes() const {
  return sqlite3_changes64(impl_->db);
}

bool Connection::autocommit() const {
  return sqlite3_get_autocommit(impl_->db) != 0;
}

std::size_t Connection::cached_idle() const {
  return impl_->cache.idle();
}

sqlite3* Connection::handle() const {
  return impl_->db;
}

}  // namespace zav::db
