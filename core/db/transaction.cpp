#include "core/db/transaction.hpp"

namespace zav::db {

namespace {

// The few texts of a transaction are kept prepared: a group of small writes costs no preparing.
Status run_cached(Connection& connection, std::string_view sql) {
  ZAV_TRY(Statement s, connection.cached(sql));
  return s.run();
}

}  // namespace

Result<Transaction> Transaction::begin(Connection& connection, Mode mode) {
  std::string_view sql = mode == Mode::Immediate   ? "BEGIN IMMEDIATE"
                         : mode == Mode::Exclusive ? "BEGIN EXCLUSIVE"
                                                   : "BEGIN DEFERRED";
  ZAV_TRY_VOID(run_cached(connection, sql));
  return Transaction(connection);
}

Transaction::~Transaction() {
  (void)rollback();
}

Status Transaction::commit() {
  if (!connection_) return fail(CoreError::database("the transaction has ended already"));
  Connection* c = connection_;
  Status s = run_cached(*c, "COMMIT");
  // A failed COMMIT (busy) leaves the transaction open; the destructor then rolls it back.
  if (s) connection_ = nullptr;
  return s;
}

Status Transaction::rollback() {
  if (!connection_) return {};
  Connection* c = connection_;
  connection_ = nullptr;
  // SQLite may have rolled back by itself already (after some errors); then there is nothing to undo.
  if (c->autocommit()) return {};
  return run_cached(*c, "ROLLBACK");
}

}  // namespace zav::db
