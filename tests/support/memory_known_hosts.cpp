/*
 * Rows sit in a vector behind one mutex that each method here takes. Trusting a key adds or
 * replaces a row, and a lookup passes the rows of one host and port to the shared host-key
 * decision.
 */
#include "tests/support/memory_known_hosts.hpp"

namespace zav::test {

void MemoryKnownHosts::trust(std::string host, std::uint16_t port, std::string algorithm,
                             std::string fingerprint) {
  std::lock_guard lock(mutex_);
  // Lookups normalise the host the same way, so both sides compare equal keys.
  host = ssh::known_host_key(host);
  // At most one row stays per host, port and algorithm: a second fingerprint replaces the first,
  // while another algorithm's row is kept.
  std::erase_if(rows_, [&](const KnownHost& r) {
    return r.host == host && r.port == port && r.algorithm == algorithm;
  });
  rows_.push_back({host, port, std::move(algorithm), std::move(fingerprint), 0});
}

void MemoryKnownHosts::forget_all() {
  std::lock_guard lock(mutex_);
  rows_.clear();
}

void MemoryKnownHosts::set_broken(bool broken) {
  std::lock_guard lock(mutex_);
  broken_ = broken;
}

int MemoryKnownHosts::lookups() const {
  std::lock_guard lock(mutex_);
  return lookups_;
}

Result<ssh::HostKeyStatus> MemoryKnownHosts::verify_known_host(std::string_view host, std::uint16_t port,
                                                               std::string_view algorithm,
                                                               std::string_view fingerprint) {
  std::lock_guard lock(mutex_);
  // Counted before the broken check, so failed lookups count too.
  ++lookups_;
  if (broken_) return fail(CoreError::database("database is locked"));
  std::vector<KnownHost> mine;
  std::string key = ssh::known_host_key(host);
  // The algorithm is not filtered here, so the decision also sees this host's keys of other
  // algorithms.
  for (const auto& r : rows_)
    if (r.host == key && r.port == port) mine.push_back(r);
  return ssh::decide_host_key(mine, algorithm, fingerprint);
}

}  // namespace zav::test
