// The libsodium primitives the program uses for data it seals itself: Argon2id key derivation,
// ChaCha20-Poly1305 (the IETF form: 12-byte nonce, 16-byte tag) and the system's secure random
// source. Pure functions, any thread; the library is initialised once on first use (a failure to
// initialise it, which only a broken system gives, ends the program: nothing can be sealed safely).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.hpp"

namespace zav {

inline constexpr std::size_t kArgon2idSaltBytes = 16;
inline constexpr std::size_t kAeadKeyBytes = 32;
inline constexpr std::size_t kAeadNonceBytes = 12;
inline constexpr std::size_t kAeadTagBytes = 16;

using AeadKey = std::array<std::uint8_t, kAeadKeyBytes>;

// Argon2id version 0x13, one lane, a 32-byte tag, no secret and no associated data.
struct Argon2idCost {
  std::uint64_t passes = 2;
  std::uint64_t memory_kib = 19456;
};

// Fills the span from the cryptographically secure generator.
void secure_random(std::span<std::uint8_t> out);

// CoreError::Invalid with libsodium's refusal (a cost outside its limits, out of memory).
Result<AeadKey> argon2id_key(std::string_view password,
                             std::span<const std::uint8_t, kArgon2idSaltBytes> salt, Argon2idCost cost = {});

// Ciphertext followed by the tag. CoreError::Integrity when the plaintext exceeds the cipher's limit.
Result<std::vector<std::uint8_t>> aead_seal(const AeadKey& key,
                                            std::span<const std::uint8_t, kAeadNonceBytes> nonce,
                                            std::span<const std::uint8_t> plaintext,
                                            std::span<const std::uint8_t> associated = {});
// The plaintext of ciphertext + tag, checked before anything is decrypted; none when the tag does
// not match (a wrong key or changed bytes) or the input is shorter than a tag.
std::optional<std::vector<std::uint8_t>> aead_open(const AeadKey& key,
                                                   std::span<const std::uint8_t, kAeadNonceBytes> nonce,
                                                   std::span<const std::uint8_t> sealed,
                                                   std::span<const std::uint8_t> associated = {});

// Overwrites the bytes so that keys and plaintexts do not linger in freed memory.
void wipe(std::span<std::uint8_t> bytes);

}  // namespace zav
