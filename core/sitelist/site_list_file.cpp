/*
 * Turns a Bundle into passphrase-sealed bytes and back. Writing checks the passphrase, draws a
 * salt and nonce, serialises to JSON, derives the key and seals. Reading takes salt and nonce from
 * the header, derives the key again and parses only plaintext that aead_open accepted.
 */
#include "core/sitelist/site_list_file.hpp"

#include <algorithm>

namespace zav {
namespace {

std::size_t scalar_count(std::string_view text) {
  // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so the two bytes C3 A9 count as
  // one character.
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

Result<AeadKey> derive(std::string_view passphrase, std::span<const std::uint8_t, kArgon2idSaltBytes> salt) {
  auto key = argon2id_key(passphrase, salt);
  if (!key) return fail(CoreError::invalid("passphrase: " + key.error().detail));
  return key;
}

// Clears the bytes when its scope ends, early returns included. It holds a view and no copy, so
// declare it after the buffer it covers and do not resize that buffer afterwards.
struct Wiped {
  std::span<std::uint8_t> bytes;
  ~Wiped() { wipe(bytes); }
};

}  // namespace

Status check_sync_passphrase(std::string_view passphrase) {
  if (scalar_count(passphrase) < kSyncPassphraseMinChars)
    return fail(CoreError::invalid("the sync passphrase needs at least 8 characters"));
  return {};
}

Result<std::vector<std::uint8_t>> encrypt_site_list(const Bundle& bundle, std::string_view passphrase) {
  ZAV_TRY_VOID(check_sync_passphrase(passphrase));
  std::array<std::uint8_t, kArgon2idSaltBytes> salt{};
  std::array<std::uint8_t, kAeadNonceBytes> nonce{};
  secure_random(salt);
  secure_random(nonce);
  return detail::seal_site_list(bundle, passphrase, salt, nonce);
}

Result<std::vector<std::uint8_t>> detail::seal_site_list(
    const Bundle& bundle, std::string_view passphrase, std::span<const std::uint8_t, kArgon2idSaltBytes> salt,
    std::span<const std::uint8_t, kAeadNonceBytes> nonce) {
  // Checked here too, because this function can be called without encrypt_site_list.
  ZAV_TRY_VOID(check_sync_passphrase(passphrase));
  // The writer works on plain values and cannot fail.
  std::string plain = json::write(bundle);
  // Set up before the key is derived, so a refused derivation also wipes the plaintext.
  Wiped plain_wiped{{reinterpret_cast<std::uint8_t*>(plain.data()), plain.size()}};
  ZAV_TRY(AeadKey key, derive(passphrase, salt));
  Wiped key_wiped{key};
  auto sealed = aead_seal(key, nonce, plain_wiped.bytes);
  if (!sealed) return fail(CoreError::integrity("could not encrypt the site list"));
  std::vector<std::uint8_t> out;
  out.reserve(kSiteListHeaderBytes + sealed->size());
  out.insert(out.end(), kSiteListMagic.begin(), kSiteListMagic.end());
  out.insert(out.end(), salt.begin(), salt.end());
  out.insert(out.end(), nonce.begin(), nonce.end());
  out.insert(out.end(), sealed->begin(), sealed->end());
  return out;
}

Result<Bundle> decrypt_site_list(std::span<const std::uint8_t> file, std::string_view passphrase) {
  // The size test must come first: the comparison reads eight bytes and the subspans below need
  // 36.
  if (file.size() < kSiteListMinBytes ||
      !std::equal(kSiteListMagic.begin(), kSiteListMagic.end(), file.begin(),
                  [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }))
    return fail(CoreError::integrity("the sync file is not a ZAV Courier site list"));
  // Salt is bytes 8 to 23, nonce 24 to 35, and the sealed part starts at 36.
  auto salt = file.subspan<8, kArgon2idSaltBytes>();
  auto nonce = file.subspan<8 + kArgon2idSaltBytes, kAeadNonceBytes>();
  // Length is not checked when reading; a short passphrase simply fails at the tag.
  ZAV_TRY(AeadKey key, derive(passphrase, salt));
  Wiped key_wiped{key};
  auto plain = aead_open(key, nonce, file.subspan(kSiteListHeaderBytes));
  if (!plain) return fail(CoreError::auth("wrong sync passphrase, or the sync file was changed"));
  Wiped plain_wiped{*plain};
  return detail::read_bundle({reinterpret_cast<const char*>(plain->data()), plain->size()});
}

Result<Bundle> detail::read_bundle(std::string_view json) {
  auto read = json::read_detailed<Bundle>(json);
  if (!read) return fail(CoreError::database(read.error().text(json)));
  return std::move(*read);
}

}  // namespace zav
