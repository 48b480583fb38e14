// The host-key check of the SFTP benches: trusts exactly the host key the script made for its run.
#pragma once

#include <string>
#include <string_view>

#include "core/net/ssh/host_key.hpp"

namespace zav::bench {

class PinnedHostKey final : public ssh::HostKeyVerifier {
 public:
  explicit PinnedHostKey(std::string fingerprint) : fingerprint_(std::move(fingerprint)) {}
  Result<ssh::HostKeyStatus> verify_known_host(std::string_view, std::uint16_t, std::string_view,
                                               std::string_view fingerprint) override {
    ssh::HostKeyStatus s;
    s.kind =
        fingerprint == fingerprint_ ? ssh::HostKeyStatus::Kind::Trusted : ssh::HostKeyStatus::Kind::Unknown;
    return s;
  }

 private:
  std::string fingerprint_;
};

}  // namespace zav::bench
