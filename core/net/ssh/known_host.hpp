// A trusted host key as the store keeps it and the host-key check reads it.
#pragma once

#include <cstdint>
#include <string>

namespace zav {

// One trusted host key; a host and port hold one key per algorithm.
struct KnownHost {
  std::string host;
  std::uint16_t port = 0;
  std::string algorithm;
  std::string fingerprint;
  std::int64_t added_at = 0;
  bool operator==(const KnownHost&) const = default;
};

}  // namespace zav
