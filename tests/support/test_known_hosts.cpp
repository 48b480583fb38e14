/*
 * Opens a store file in the temporary folder and builds the verifier on that same store, so rows
 * written by trust() are there for later lookups. break_store() bypasses the store object and
 * changes the file through a SQLite connection of its own.
 */
#include "tests/support/test_known_hosts.hpp"

#include <sqlite3.h>

#include "core/connector/app_sources.hpp"

#include <stdexcept>

namespace zav::test {

TestKnownHosts::TestKnownHosts() {
  auto store = Store::open_file(dir_.path() / "store.db");
  if (!store) throw std::runtime_error("cannot open the test store: " + store.error().message());
  store_ = *store;
  real_ = store_known_hosts(store_);
}

void TestKnownHosts::trust(const std::string& host, std::uint16_t port, std::string algorithm,
                           std::string fingerprint) {
  auto done = store_->trust_host_key(
      {ssh::known_host_key(host), port, std::move(algorithm), std::move(fingerprint), 0});
  if (!done) throw std::runtime_error("cannot trust a host key: " + done.error().message());
}

void TestKnownHosts::break_store() {
  sqlite3* db = nullptr;
  const std::string file = (dir_.path() / "store.db").string();
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, "DROP TABLE known_hosts", nullptr, nullptr, nullptr) != SQLITE_OK) {
    // sqlite3_open can hand back a handle even when it fails, so this path closes it too; closing
    // null does nothing.
    sqlite3_close(db);
    throw std::runtime_error("cannot drop the known hosts table");
  }
  sqlite3_close(db);
}

}  // namespace zav::test
