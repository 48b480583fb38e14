// SHA-256 and HMAC-SHA256 over OpenSSL, and the lower-case hexadecimal form of a digest. Pure
// functions, any thread. OpenSSL failing to compute a digest (out of memory) is not recoverable
// here and ends the program (std::abort): no caller could do anything sensible with half a hash.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zav {

using Sha256 = std::array<std::uint8_t, 32>;

Sha256 sha256_digest(std::span<const std::uint8_t> data);
Sha256 sha256_digest(std::string_view data);

// HMAC of RFC 2104 with SHA-256 (64-byte block; longer keys are hashed first).
Sha256 hmac_sha256(std::span<const std::uint8_t> key, std::string_view message);
Sha256 hmac_sha256(std::string_view key, std::string_view message);

// Two lower-case hexadecimal digits per byte.
std::string lower_hex(std::span<const std::uint8_t> bytes);

}  // namespace zav
