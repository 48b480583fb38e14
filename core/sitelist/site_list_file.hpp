// The site-list file: every saved site with the time it last changed, the deletions the other
// computers must repeat and, when asked for, the sites' secrets, sealed with a passphrase.
//
// Layout, byte for byte (no padding, no lengths): "ZAVSYNC1" (8), the Argon2id salt (16), the
// ChaCha20-Poly1305 nonce (12), the ciphertext of the compact JSON of the Bundle (N), its tag (16).
// The key: Argon2id v0x13 over the passphrase's UTF-8 bytes as typed, 2 passes, 19456 KiB, one lane,
// 32 bytes. Salt and nonce are new for every write; no associated data.
//
// Plain functions without state, any thread. A failed read answers no partial Bundle, a failed
// write no bytes; the plaintext is wiped once used. Errors (message texts fixed):
//   passphrase under 8 characters (write)   Invalid   "the sync passphrase needs at least 8 characters"
//   key derivation refused                  Invalid   "passphrase: {libsodium's reason}"
//   plaintext beyond the cipher's limit     Integrity "could not encrypt the site list"
//   at most 51 bytes or another magic       Integrity "the sync file is not a ZAV Courier site list"
//   tag mismatch (wrong passphrase, edits)  Auth      "wrong sync passphrase, or the sync file was changed"
//   JSON that does not read                 Database  the reader's message " at line L column C"
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/sodium.hpp"
#include "core/error.hpp"
#include "core/json/store_records.hpp"

namespace zav {

inline constexpr std::string_view kSiteListMagic = "ZAVSYNC1";
inline constexpr std::size_t kSiteListHeaderBytes = 8 + kArgon2idSaltBytes + kAeadNonceBytes;  // 36
inline constexpr std::size_t kSiteListMinBytes = kSiteListHeaderBytes + kAeadTagBytes;         // 52
inline constexpr std::size_t kSyncPassphraseMinChars = 8;

struct SyncedProfile {
  Profile profile;  // in its stored form, without secrets
  std::int64_t updated_at = 0;
  bool operator==(const SyncedProfile&) const = default;
};

using SiteSecrets = std::map<std::string, std::string, std::less<>>;

struct Bundle {
  std::vector<SyncedProfile> profiles;
  std::map<std::string, std::int64_t, std::less<>> deleted;  // id -> Unix seconds of the deletion
  std::optional<SiteSecrets> secrets;                        // credential-store key -> secret
  bool operator==(const Bundle&) const = default;
};

// Invalid "the sync passphrase needs at least 8 characters" below 8 Unicode scalar values.
Status check_sync_passphrase(std::string_view passphrase);

Result<std::vector<std::uint8_t>> encrypt_site_list(const Bundle& bundle, std::string_view passphrase);
Result<Bundle> decrypt_site_list(std::span<const std::uint8_t> file, std::string_view passphrase);

namespace detail {
// encrypt_site_list with the salt and nonce given (tests keep a golden file written this way).
Result<std::vector<std::uint8_t>> seal_site_list(const Bundle& bundle, std::string_view passphrase,
                                                 std::span<const std::uint8_t, kArgon2idSaltBytes> salt,
                                                 std::span<const std::uint8_t, kAeadNonceBytes> nonce);
// The Bundle of a plaintext, as decrypt_site_list reads it (the fuzzed reader).
Result<Bundle> read_bundle(std::string_view json);
}  // namespace detail

}  // namespace zav

template <>
struct zav::json::Record<zav::SyncedProfile> {
  static constexpr std::string_view name = "SyncedProfile";
  static auto fields() {
    return std::tuple{field("profile", &zav::SyncedProfile::profile),
                      field("updated_at", &zav::SyncedProfile::updated_at)};
  }
};
template <>
struct zav::json::Record<zav::Bundle> {
  static constexpr std::string_view name = "Bundle";
  static auto fields() {
    return std::tuple{field("profiles", &zav::Bundle::profiles),
                      field("deleted", &zav::Bundle::deleted, defaulted),
                      field("secrets", &zav::Bundle::secrets, defaulted)};
  }
};
