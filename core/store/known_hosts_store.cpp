// Store operations on `known_hosts`: the SSH host keys the user trusted.
#include "core/store/store.hpp"

namespace zav {
namespace {

constexpr std::string_view kLookupSql =
    "SELECT host, port, algorithm, fingerprint, added_at FROM known_hosts WHERE host = ?1 AND port = ?2";
constexpr std::string_view kListSql =
    "SELECT host, port, algorithm, fingerprint, added_at FROM known_hosts ORDER BY host, port";
constexpr std::string_view kTrustSql =
    "INSERT INTO known_hosts(host, port, algorithm, fingerprint, added_at) VALUES (?1, ?2, ?3, ?4, ?5) ON "
    "CONFLICT(host, port, algorithm) DO UPDATE SET fingerprint = excluded.fingerprint, added_at = "
    "excluded.added_at";
constexpr std::string_view kForgetSql = "DELETE FROM known_hosts WHERE host = ?1 AND port = ?2";

// A port outside 0..65535 fails the row and with it the query.
Result<KnownHost> known_host_from_row(const db::Statement& s) {
  KnownHost k;
  ZAV_TRY(k.host, s.text(0));
  ZAV_TRY(k.port, s.integer<std::uint16_t>(1));
  ZAV_TRY(k.algorithm, s.text(2));
  ZAV_TRY(k.fingerprint, s.text(3));
  ZAV_TRY(k.added_at, s.int64(4));
  return k;
}

}  // namespace

Result<std::vector<KnownHost>> Store::known_hosts_for(std::string_view host, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(kLookupSql));
  ZAV_TRY_VOID(s.bind_all(host, port));
  return db::read_all(s, known_host_from_row);
}

Result<std::vector<KnownHost>> Store::list_known_hosts() {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(kListSql));
  return db::read_all(s, known_host_from_row);
}

Status Store::trust_host_key(const KnownHost& k) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(kTrustSql));
  ZAV_TRY_VOID(s.bind_all(k.host, k.port, k.algorithm, k.fingerprint, k.added_at));
  return s.run();
}

Status Store::forget_host(std::string_view host, std::uint16_t port) {
  std::lock_guard lock(mutex_);
  ZAV_TRY(db::Statement s, db_.cached(kForgetSql));
  ZAV_TRY_VOID(s.bind_all(host, port));
  return s.run();
}

}  // namespace zav
