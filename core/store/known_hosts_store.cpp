// Store operations on `known_hosts`: the SSH host keys the user trusted.
#include <fmt/format.h>

#include "core/db/row.hpp"
#include "core/store/store.hpp"

namespace zav {
namespace {

// A port outside 0..65535 fails the row and with it the query.
constexpr auto host_columns() {
  using K = KnownHost;
  // The order here fixes the numbers in the insert: host is ?1, port ?2, algorithm ?3, fingerprint
  // ?4 and added_at ?5. The select list and the reading of a row follow the same order.
  return std::tuple{db::column("host", &K::host), db::column("port", &K::port),
                    db::column("algorithm", &K::algorithm), db::column("fingerprint", &K::fingerprint),
                    db::column("added_at", &K::added_at)};
}

std::string select_sql(std::string_view rest) {
  return fmt::format("SELECT {} FROM known_hosts {}", db::column_list(host_columns()), rest);
}
const std::string& lookup_sql() {
  // May match several rows, since a host and port can have one key for each algorithm.
  static const std::string sql = select_sql("WHERE host = ?1 AND port = ?2");
  return sql;
}
const std::string& list_sql() {
  static const std::string sql = select_sql("ORDER BY host, port");
  return sql;
}
const std::string& trust_sql() {
  // The key is host, port and algorithm together. Trusting a second key of the same algorithm
  // replaces the fingerprint and time of the first, while a key of another algorithm gets its own
  // row beside it.
  static const std::string sql = fmt::format(
      "INSERT INTO known_hosts({}) VALUES ({}) ON CONFLICT(host, port, algorithm) DO UPDATE SET fingerprint "
      "= "
      "excluded.fingerprint, added_at = excluded.added_at",
      db::column_list(host_columns()), db::placeholders(host_columns()));
  return sql;
}
// No algorithm in the condition: all keys of the host and port go at once.
constexpr std::string_view kForgetSql = "DELETE FROM known_hosts WHERE host = ?1 AND port = ?2";

Result<KnownHost> known_host_from_row(const db::Statement& s) {
  KnownHost k;
  ZAV_TRY_VOID(db::read_row(s, host_columns(), k));
  return k;
}

}  // namespace

Result<std::vector<KnownHost>> Store::known_hosts_for(std::string_view host, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(lookup_sql()));
  ZAV_TRY_VOID(s.bind_all(host, port));
  return db::read_all(s, known_host_from_row);
}

Result<std::vector<KnownHost>> Store::list_known_hosts() {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(list_sql()));
  return db::read_all(s, known_host_from_row);
}

Status Store::trust_host_key(const KnownHost& k) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(trust_sql()));
  // Binds from the same column tuple that trust_sql() numbered its placeholders from, so the two
  // cannot drift apart.
  ZAV_TRY_VOID(db::bind_row(s, host_columns(), k));
  return s.run();
}

Status Store::forget_host(std::string_view host, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(kForgetSql));
  ZAV_TRY_VOID(s.bind_all(host, port));
  // The number of deleted rows is not looked at, so forgetting an unknown host is no error.
  return s.run();
}

}  // namespace zav
