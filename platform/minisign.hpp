// Signatures in the minisign format (Ed25519, libsodium), checked as the minisign program checks
// them: only the prehashed form ("ED": the signature is over the BLAKE2b-512 digest of the file),
// the signature's key id must be the public key's, and both signatures must hold: the one over the
// digest and the global one over that signature followed by the trusted comment.
//
// Texts: a public key is its key line (Base64 of "Ed", 8 bytes of key id and 32 of key), or the
// whole public-key file ("untrusted comment: …" then the key line), or that file in Base64 (the
// form the program carries built in). A signature is the whole signature file: untrusted comment,
// signature line, "trusted comment: …" and the global signature line, each ended by "\n" or "\r\n";
// also accepted in Base64 (the form the update manifest carries).
//
// Errors: CoreError::Integrity with a message saying what failed ("the update's signature is not
// valid", "the update was signed by another key", …). Pure functions; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include <sodium.h>

#include "core/error.hpp"

namespace zav::platform {

inline constexpr std::size_t kMinisignDigestBytes = 64;
using MinisignDigest = std::array<std::uint8_t, kMinisignDigestBytes>;

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

// The BLAKE2b-512 digest of a file fed piece by piece, the message a prehashed signature signs.
class MinisignHasher {
 public:
  MinisignHasher();
  void update(std::span<const std::uint8_t> bytes);
  MinisignDigest finish();

 private:
  crypto_generichash_state state_;
};

// A public key in one of the three text forms above.
Result<MinisignKey> parse_minisign_key(std::string_view text);

// What a signature that holds vouches for: its trusted comment.
struct MinisignVerified {
  std::string trusted_comment;
};

// Checks `signature` (file text, or its Base64) over the file whose digest is `digest`.
Result<MinisignVerified> verify_minisign(const MinisignKey& key, std::string_view signature,
                                         const MinisignDigest& digest);

}  // namespace zav::platform
