// Host-key checking against the known hosts. A key is accepted only when a row for the same host
// (lower-cased, as the trust command stores it), port and algorithm holds the same fingerprint;
// nothing is ever trusted automatically.
//
// Errors: an unknown key is CoreError::HostKeyUnknown (host "{host}:{port}", algorithm,
// fingerprint, and the stored types when there are others); a different key of the same algorithm
// CoreError::HostKeyMismatch (expected the
// stored, actual the presented fingerprint); a failure to read the known hosts is
// CoreError::Database — never shown as an unknown key that the user might be invited to trust.
// The connector resolves the verifier (over the store's known hosts) and hands it to the SFTP
// backend in its connect arguments; the transport only asks it.
// Threads: the verifier is shared by every connection of a connect attempt; it keeps no state.
// `verify_known_host` may block briefly on the store's lock: call it off the SSH loop.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/net/ssh/known_host.hpp"

namespace zav::ssh {

// The server's host key as the handshake presented it.
struct HostKeyInfo {
  std::string algorithm;    // "ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256", …
  std::string fingerprint;  // "SHA256:" + 43 Base64 characters
};

struct HostKeyStatus {
  enum class Kind { Trusted, Unknown, Changed };
  Kind kind = Kind::Unknown;
  std::string stored_fingerprint;  // Changed only
  // Unknown only: the algorithms of the keys stored for this host and port (a server now showing
  // a key of another type may be an impostor).
  std::vector<std::string> other_algorithms;
  bool operator==(const HostKeyStatus&) const = default;
};

class HostKeyVerifier {
 public:
  virtual ~HostKeyVerifier() = default;
  virtual Result<HostKeyStatus> verify_known_host(std::string_view host, std::uint16_t port,
                                                  std::string_view algorithm,
                                                  std::string_view fingerprint) = 0;
  // The algorithms of the keys stored for the host and port, so the key exchange can ask for
  // those first.
  virtual Result<std::vector<std::string>> known_algorithms(std::string_view /*host*/,
                                                            std::uint16_t /*port*/) {
    return std::vector<std::string>{};
  }
};
using HostKeyVerifierPtr = std::shared_ptr<HostKeyVerifier>;

// The verdict over the rows stored for one host and port.
HostKeyStatus decide_host_key(std::span<const KnownHost> rows, std::string_view algorithm,
                              std::string_view fingerprint);

// The lookup key of a host: full Unicode lower-casing, as the trust command stores it.
std::string known_host_key(std::string_view host);

// The host-key algorithms to offer in the key exchange: those of the stored keys first, then the
// usual ones; empty when nothing is stored (libssh's own order).
std::string preferred_host_key_algorithms(const std::vector<std::string>& stored);

// Accepts the presented key or answers the host-key error for `host`:`port` (host as typed); an
// unknown key while keys of other types are stored says so in the error's text.
Status check_host_key(HostKeyVerifier& verifier, std::string_view host, std::uint16_t port,
                      const HostKeyInfo& key);

}  // namespace zav::ssh
