// A transaction on one Connection (RAII): begun by `begin`, ended by `commit`, rolled back when it
// is destroyed without a commit (an early return on an error undoes everything since `begin`).
// Immediate mode takes the write lock at once, so two processes migrating the same file wait for
// each other (busy time-out) instead of failing half-way.
#pragma once

#include "core/db/connection.hpp"

namespace zav::db {

class Transaction {
 public:
  enum class Mode : std::uint8_t { Deferred, Immediate, Exclusive };

  static Result<Transaction> begin(Connection& connection, Mode mode = Mode::Immediate);

  Transaction(Transaction&& other) noexcept : connection_(other.connection_) { other.connection_ = nullptr; }
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  Status commit();
  // Undoes the transaction now; nothing happens when it has ended already.
  Status rollback();

 private:
  explicit Transaction(Connection& c) : connection_(&c) {}
  Connection* connection_;  // null once committed or rolled back
};

}  // namespace zav::db
