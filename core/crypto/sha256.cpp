/*
 * Hashes whole inputs in one OpenSSL call each, with the text overloads viewing their characters
 * as bytes and forwarding to the span overloads without a copy.
 */
#include "core/crypto/sha256.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>

namespace zav {

Sha256 sha256_digest(std::span<const std::uint8_t> data) {
  Sha256 out{};
  unsigned int len = 0;
  // The length is checked as well as the result, so a digest that does not fill all 32 bytes is
  // never returned.
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 || len != out.size())
    std::abort();
  return out;
}

Sha256 sha256_digest(std::string_view data) {
  return sha256_digest(std::span(reinterpret_cast<const std::uint8_t*>(data.data()), data.size()));
}

Sha256 hmac_sha256(std::span<const std::uint8_t> key, std::string_view message) {
  Sha256 out{};
  unsigned int len = 0;
  if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(message.data()), message.size(), out.data(), &len) ||
      len != out.size())
    std::abort();
  return out;
}

Sha256 hmac_sha256(std::string_view key, std::string_view message) {
  return hmac_sha256(std::span(reinterpret_cast<const std::uint8_t*>(key.data()), key.size()), message);
}

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // High half first, and a leading zero is kept: 0x05 gives "05", so a 32-byte digest always has
    // 64 digits.
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0xf]);
  }
  return out;
}

}  // namespace zav
