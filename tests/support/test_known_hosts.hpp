// The program's own host-key verifier (store_known_hosts) over a real store in a folder of its
// own, for tests of SSH connections: `trust` writes a row as the trust command does (host
// lower-cased), `break_store` drops the table so every lookup fails as a damaged database would.
#pragma once

#include <memory>
#include <string>

#include "core/net/ssh/host_key.hpp"
#include "core/store/store.hpp"
#include "tests/support/test_env.hpp"

namespace zav::test {

class TestKnownHosts : public ssh::HostKeyVerifier {
 public:
  TestKnownHosts();
  void trust(const std::string& host, std::uint16_t port, std::string algorithm, std::string fingerprint);
  void break_store();

  Result<ssh::HostKeyStatus> verify_known_host(std::string_view host, std::uint16_t port,
                                               std::string_view algorithm,
                                               std::string_view fingerprint) override {
    return real_->verify_known_host(host, port, algorithm, fingerprint);
  }
  Result<std::vector<std::string>> known_algorithms(std::string_view host, std::uint16_t port) override {
    return real_->known_algorithms(host, port);
  }

 private:
  TempDir dir_;
  std::shared_ptr<Store> store_;
  ssh::HostKeyVerifierPtr real_;
};

}  // namespace zav::test
