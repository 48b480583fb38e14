/*
 * Parses minisign keys and signatures and checks them with libsodium. A caller feeds the file to
 * MinisignHasher, gets the key from parse_minisign_key and passes both results to verify_minisign,
 * which hands back the trusted comment only after both signatures hold. Texts are peeled in the
 * same way on both paths: an outer Base64 layer if there is one, then lines, then a Base64 line of
 * fixed decoded length.
 */
#include "platform/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace zav::platform {

namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment: ";
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::string_view kPrehashed = "ED";
constexpr std::string_view kLegacy = "Ed";
// The key line holds 2 + 8 + 32 = 42 bytes, which is 56 Base64 characters; the signature line
// holds 2 + 8 + 64 = 74 bytes, which is 100 with padding.
constexpr std::size_t kKeyLineBytes = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureLineBytes = 2 + 8 + crypto_sign_BYTES;

bool sodium_ready() {
  // The static runs sodium_init once, even with several threads arriving together. It returns 1
  // when the library was already set up, hence the test for >= 0.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Strict Base64 (the original alphabet with padding, no white space) of exactly `size` bytes.
std::optional<std::vector<std::uint8_t>> decode_base64(std::string_view text, std::size_t size) {
  // Room for every full group of four characters plus one spare group: 56 characters give 45
  // bytes, of which 42 get used.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t written = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium stops at the first foreign character without failing, so only
  // the comparison with the end of the text refuses trailing bytes.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &written, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size() || written != size)
    return std::nullopt;
  out.resize(written);
  return out;
}

// Any Base64 text (for the wrapped forms, whose decoded length is not fixed).
std::optional<std::string> decode_base64_text(std::string_view text) {
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t written = 0;
  const char* end = nullptr;
  if (text.empty() ||
      sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(),
                        nullptr, &written, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(written);
  return out;
}

// Splits off the next line, its "\n" or "\r\n" taken away; none when the text is used up.
std::optional<std::string_view> next_line(std::string_view& text) {
  if (text.empty()) return std::nullopt;
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  // A last line without "\n" still counts as a line. An empty line comes back as an empty view,
  // distinct from the nullopt that marks the end: "a\r\n\nb" gives "a", "", "b", then none.
  text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

CoreError bad(std::string text) {
  return CoreError::integrity(std::move(text));
}

Result<MinisignKey> key_from_line(std::string_view line) {
  auto bytes = decode_base64(line, kKeyLineBytes);
  if (!bytes) return fail(bad("the update key is not a minisign public key"));
  // A public key is marked "Ed" even when its signatures are of the "ED" kind.
  if (std::string_view(reinterpret_cast<const char*>(bytes->data()), 2) != kLegacy)
    return fail(bad("the update key is not an Ed25519 minisign key"));
  MinisignKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  // Bytes 0 and 1 are the algorithm, 2 to 9 the key id and 10 to 41 the key; key_from_line has the
  // exact length checked before these copies.
  std::copy_n(bytes->begin() + 10, key.public_key.size(), key.public_key.begin());
  return key;
}

}  // namespace

MinisignHasher::MinisignHasher() {
  sodium_ready();
  // No key is passed, so this is the plain hash. The length given here is part of the BLAKE2b
  // parameters and has to equal the one finish asks for.
  crypto_generichash_init(&state_, nullptr, 0, kMinisignDigestBytes);
}

void MinisignHasher::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(&state_, bytes.data(), bytes.size());
}

// Ends the hash: a hasher serves one file, and its state is not to be fed or finished again.
MinisignDigest MinisignHasher::finish() {
  MinisignDigest digest{};
  crypto_generichash_final(&state_, digest.data(), digest.size());
  return digest;
}

Result<MinisignKey> parse_minisign_key(std::string_view text) {
  if (!sodium_ready()) return fail(bad("the signature library could not start"));
  std::string unwrapped;
  // A bare key line is valid Base64 as well, so length tells it from a wrapped file: its 56
  // characters stay under the limit, while a wrapped file has to encode the comment line too.
  if (!starts_with(text, kUntrustedPrefix) && text.size() > 60) {
    auto decoded = decode_base64_text(text);
    if (!decoded) return fail(bad("the update key is not a minisign public key"));
    unwrapped = std::move(*decoded);
    // The view now points into unwrapped, which is declared outside this block so that it outlives
    // the parsing below.
    text = unwrapped;
  }
  if (!starts_with(text, kUntrustedPrefix)) {
    std::string_view rest = text;
    auto line = next_line(rest);
    // An empty text becomes an empty line, which fails the length check and is reported as not
    // being a key.
    return key_from_line(line.value_or(""));
  }
  std::string_view rest = text;
  next_line(rest);
  auto line = next_line(rest);
  if (!line) return fail(bad("the update key is not a minisign public key"));
  return key_from_line(*line);
}

Result<MinisignVerified> verify_minisign(const MinisignKey& key, std::string_view signature,
                                         const MinisignDigest& digest) {
  if (!sodium_ready()) return fail(bad("the signature library could not start"));
  std::string unwrapped;
  if (!starts_with(signature, kUntrustedPrefix)) {
    auto decoded = decode_base64_text(signature);
    if (!decoded) return fail(bad("the update's signature is not a minisign signature"));
    unwrapped = std::move(*decoded);
    signature = unwrapped;
  }
  std::string_view rest = signature;
  const auto untrusted = next_line(rest);
  const auto signature_line = next_line(rest);
  const auto trusted = next_line(rest);
  const auto global_line = next_line(rest);
  // All four lines must be present; whatever follows the fourth is ignored.
  if (!untrusted || !starts_with(*untrusted, kUntrustedPrefix) || !signature_line || !trusted ||
      !starts_with(*trusted, kTrustedPrefix) || !global_line)
    return fail(bad("the update's signature is not a minisign signature"));
  const auto sig = decode_base64(*signature_line, kSignatureLineBytes);
  const auto global = decode_base64(*global_line, crypto_sign_BYTES);
  if (!sig || !global) return fail(bad("the update's signature is not a minisign signature"));

  const std::string_view algorithm(reinterpret_cast<const char*>(sig->data()), 2);
  if (algorithm != kPrehashed) return fail(bad("the update's signature is not of the prehashed kind"));
  // Comparing ids first lets a signature from a different key be told apart from a damaged file.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), sig->begin() + 2))
    return fail(bad("the update was signed by another key"));
  const std::uint8_t* ed_signature = sig->data() + 10;
  if (crypto_sign_verify_detached(ed_signature, digest.data(), digest.size(), key.public_key.data()) != 0)
    return fail(bad("the update's signature is not valid"));

  const std::string_view comment = trusted->substr(kTrustedPrefix.size());
  // The global signature covers the 64 raw signature bytes followed by the comment without its
  // prefix or line ending, so a 20-character comment makes an 84-byte message. This ties the
  // comment to this one signature; the untrusted comment is covered by neither.
  std::vector<std::uint8_t> signed_comment(ed_signature, ed_signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.public_key.data()) != 0)
    return fail(bad("the update's trusted comment is not signed by its key"));
  return MinisignVerified{std::string(comment)};
}

}  // namespace zav::platform
