// A host-key verifier over rows kept in memory, for tests of SSH connections that need no database.
// `broken` makes every lookup fail as a database error would. Thread-safe.
#pragma once

#include <mutex>
#include <vector>

#include "core/net/ssh/host_key.hpp"

namespace zav::test {

class MemoryKnownHosts : public ssh::HostKeyVerifier {
 public:
  void trust(std::string host, std::uint16_t port, std::string algorithm, std::string fingerprint);
  void forget_all();
  void set_broken(bool broken);
  int lookups() const;
  Result<ssh::HostKeyStatus> verify_known_host(std::string_view host, std::uint16_t port,
                                               std::string_view algorithm,
                                               std::string_view fingerprint) override;

 private:
  mutable std::mutex mutex_;
  std::vector<KnownHost> rows_;
  bool broken_ = false;
  int lookups_ = 0;
};

}  // namespace zav::test
