// The known-hosts verifier over the store, and the SFTP factory the connector's registry names.
#include "core/connector/backend_factories.hpp"
#include "core/fs/sftp/host_key.hpp"
#include "core/fs/sftp/sftp_backend.hpp"
#include "core/fs/sftp/sftp_fs.hpp"
#include "core/log/logger.hpp"
#include "core/store/store.hpp"

namespace zav::sftp {
namespace {

class StoreHostKeys final : public HostKeyVerifier {
 public:
  explicit StoreHostKeys(std::shared_ptr<Store> store) : store_(std::move(store)) {}
  Result<HostKeyStatus> verify_known_host(std::string_view host, std::uint16_t port,
                                          std::string_view algorithm, std::string_view fingerprint) override {
    auto rows = store_->known_hosts_for(known_host_key(host), port);
    if (!rows) {
      // Never answered as an unknown key: the user would be invited to trust a key unchecked.
      ZAV_LOG_ERROR("zav_core::connector", "known hosts lookup failed: {}", rows.error().message());
      return fail(rows.error().is(CoreError::Kind::Database) ? rows.error()
                                                             : CoreError::database(rows.error().message()));
    }
    return decide_host_key(*rows, algorithm, fingerprint);
  }
  Result<std::vector<std::string>> known_algorithms(std::string_view host, std::uint16_t port) override {
    auto rows = store_->known_hosts_for(known_host_key(host), port);
    if (!rows) return fail(rows.error());
    std::vector<std::string> out;
    for (const auto& r : *rows)
      out.push_back(r.algorithm);
    return out;
  }

 private:
  std::shared_ptr<Store> store_;
};

}  // namespace

HostKeyVerifierPtr new_host_key_verifier(std::shared_ptr<Store> store) {
  return std::make_shared<StoreHostKeys>(std::move(store));
}

namespace {

// A plain function, not a lambda coroutine: the body runs after the call returns.
Task<Result<RemoteFsPtr>> connect_with_store(std::shared_ptr<Store> store, SftpConnectArgs args) {
  // One verifier per connection attempt, shared by the jump host's and the server's handshakes.
  auto verifier = new_host_key_verifier(std::move(store));
  auto fs = co_await SftpFs::connect(std::move(args), std::move(verifier));
  if (!fs) co_return fail(fs.error());
  co_return RemoteFsPtr(std::move(*fs));
}

}  // namespace

BackendFactory<SftpConnectArgs> sftp_backend_factory(std::shared_ptr<Store> store) {
  return [store](SftpConnectArgs args) { return connect_with_store(store, std::move(args)); };
}

}  // namespace zav::sftp
