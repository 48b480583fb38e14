#include "core/net/ssh/host_key.hpp"

#include <fmt/format.h>

#include "core/text/unicode.hpp"

namespace zav::ssh {

HostKeyStatus decide_host_key(std::span<const KnownHost> rows, std::string_view algorithm,
                              std::string_view fingerprint) {
  for (const auto& r : rows)
    if (r.algorithm == algorithm && r.fingerprint == fingerprint) return {HostKeyStatus::Kind::Trusted, {}};
  for (const auto& r : rows)
    if (r.algorithm == algorithm) return {HostKeyStatus::Kind::Changed, r.fingerprint};
  return {HostKeyStatus::Kind::Unknown, {}};
}

std::string known_host_key(std::string_view host) {
  return text::unicode_lower(host);
}

Status check_host_key(HostKeyVerifier& verifier, std::string_view host, std::uint16_t port,
                      const HostKeyInfo& key) {
  ZAV_TRY(auto status, verifier.verify_known_host(host, port, key.algorithm, key.fingerprint));
  std::string where = fmt::format("{}:{}", host, port);
  switch (status.kind) {
    case HostKeyStatus::Kind::Trusted:
      return {};
    case HostKeyStatus::Kind::Unknown:
      return fail(CoreError::host_key_unknown(where, key.algorithm, key.fingerprint));
    case HostKeyStatus::Kind::Changed:
      return fail(CoreError::host_key_mismatch(where, status.stored_fingerprint, key.fingerprint));
  }
  return {};
}

}  // namespace zav::ssh
