// The known-hosts verifier over the store, which the connector hands to every SFTP connection.
#include "core/connector/app_sources.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

namespace zav {
namespace {

class StoreHostKeys final : public ssh::HostKeyVerifier {
 public:
  // Shared ownership keeps the store alive for as long as a connection still holds the verifier.
  explicit StoreHostKeys(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  Result<ssh::HostKeyStatus> verify_known_host(std::string_view host, std::uint16_t port,
                                               std::string_view algorithm,
                                               std::string_view fingerprint) override {
    // Looks up by the same known_host_key form as known_algorithms, so both methods see the same
    // rows for one host and port.
    auto rows = store_->known_hosts_for(ssh::known_host_key(host), port);
    if (!rows) {
      // Never answered as an unknown key: the user would be invited to trust a key unchecked.
      ZAV_LOG_ERROR("zav_core::connector", "known hosts lookup failed: {}", rows.error().message());
      // A Database error passes through as it is; another kind is rewrapped with its message, so
      // callers meet a single error kind from a failed lookup.
      return fail(rows.error().is(CoreError::Kind::Database) ? rows.error()
                                                             : CoreError::database(rows.error().message()));
    }
    return ssh::decide_host_key(*rows, algorithm, fingerprint);
  }
  Result<std::vector<std::string>> known_algorithms(std::string_view host, std::uint16_t port) override {
    auto rows = store_->known_hosts_for(ssh::known_host_key(host), port);
    if (!rows)
      return fail(rows.error().is(CoreError::Kind::Database) ? rows.error()
                                                             : CoreError::database(rows.error().message()));
    // One entry per stored row, in row order and with duplicates kept. No rows give an empty list,
    // which is a success and must stay distinct from the failed lookup above.
    std::vector<std::string> out;
    for (const auto& r : *rows)
      out.push_back(r.algorithm);
    return out;
  }

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace

ssh::HostKeyVerifierPtr store_known_hosts(std::shared_ptr<Store> store) {
  return std::make_shared<StoreHostKeys>(std::move(store));
}

}  // namespace zav
