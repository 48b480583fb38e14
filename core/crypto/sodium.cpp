/*
 * Derives keys from passwords and seals or opens byte strings with them, over libsodium. A typical
 * path is a random salt and nonce from secure_random, a key from argon2id_key, then aead_seal;
 * opening needs the same key, nonce and associated data again. The functions share no state except
 * the library's one-time initialisation. Neither salt nor nonce is part of any result, so the
 * caller has to keep both.
 */
#include "core/crypto/sodium.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fmt/format.h>

namespace zav {
namespace {

// The static local runs the initialisation once even when several threads arrive together; the
// others wait for it. sodium_init answers 1 when the library was already initialised, so only a
// negative value is a failure.
void ensure_sodium() {
  static const bool ready = [] {
    if (sodium_init() < 0) {
      std::fputs("libsodium could not be initialised\n", stderr);
      std::abort();
    }
    return true;
  }();
  (void)ready;
}

}  // namespace

void secure_random(std::span<std::uint8_t> out) {
  ensure_sodium();
  randombytes_buf(out.data(), out.size());
}

Result<AeadKey> argon2id_key(std::string_view password,
                             std::span<const std::uint8_t, kArgon2idSaltBytes> salt, Argon2idCost cost) {
  ensure_sodium();
  static_assert(crypto_pwhash_SALTBYTES == kArgon2idSaltBytes);
  AeadKey key{};
  // libsodium takes the memory in bytes: the default 19456 KiB becomes 19,922,944. Salt, passes
  // and memory all shape the key, so a changed cost gives a different key for the same password.
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(), cost.passes,
                    static_cast<std::size_t>(cost.memory_kib) * 1024, crypto_pwhash_ALG_ARGON2ID13) != 0)
    return fail(CoreError::invalid(fmt::format(
        "Argon2id refused the cost ({} passes, {} KiB) or ran out of memory", cost.passes, cost.memory_kib)));
  return key;
}

// The caller must never use a nonce twice under one key: with this cipher that exposes the
// relation between the plaintexts and allows forged tags.
Result<std::vector<std::uint8_t>> aead_seal(const AeadKey& key,
                                            std::span<const std::uint8_t, kAeadNonceBytes> nonce,
                                            std::span<const std::uint8_t> plaintext,
                                            std::span<const std::uint8_t> associated) {
  ensure_sodium();
  static_assert(crypto_aead_chacha20poly1305_ietf_NPUBBYTES == kAeadNonceBytes);
  static_assert(crypto_aead_chacha20poly1305_ietf_ABYTES == kAeadTagBytes);
  if (plaintext.size() > crypto_aead_chacha20poly1305_ietf_MESSAGEBYTES_MAX)
    return fail(CoreError::integrity("the plaintext is too long for ChaCha20-Poly1305"));
  // The tag needs room of its own: 100 bytes of plaintext give 116 sealed bytes, and an empty
  // plaintext gives the 16-byte tag alone.
  std::vector<std::uint8_t> out(plaintext.size() + kAeadTagBytes);
  unsigned long long written = 0;
  if (crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &written, plaintext.data(), plaintext.size(),
                                                associated.data(), associated.size(), nullptr, nonce.data(),
                                                key.data()) != 0)
    return fail(CoreError::integrity("ChaCha20-Poly1305 refused the plaintext"));
  out.resize(static_cast<std::size_t>(written));
  return out;
}

std::optional<std::vector<std::uint8_t>> aead_open(const AeadKey& key,
                                                   std::span<const std::uint8_t, kAeadNonceBytes> nonce,
                                                   std::span<const std::uint8_t> sealed,
                                                   std::span<const std::uint8_t> associated) {
  ensure_sodium();
  // Must come before the subtraction below, which would wrap round to a huge size. Exactly 16
  // bytes is allowed and stands for an empty plaintext.
  if (sealed.size() < kAeadTagBytes) return std::nullopt;
  std::vector<std::uint8_t> out(sealed.size() - kAeadTagBytes);
  unsigned long long written = 0;
  // libsodium checks the tag in constant time and writes nothing unless it matches.
  if (crypto_aead_chacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, sealed.data(), sealed.size(),
                                                associated.data(), associated.size(), nonce.data(),
                                                key.data()) != 0)
    return std::nullopt;
  out.resize(static_cast<std::size_t>(written));
  return out;
}

void wipe(std::span<std::uint8_t> bytes) {
  // Unlike a plain memset before a buffer is freed, this call is not removed by the optimiser.
  sodium_memzero(bytes.data(), bytes.size());
}

}  // namespace zav
