#include "core/secrets/secret_store.hpp"

#include <fmt/format.h>

namespace zav {
namespace {

constexpr std::size_t kMaxKeyBytes = 513;
constexpr std::size_t kMaxSecretUtf16Units = 1280;

// UTF-16 code units of a UTF-8 text: one per character, two for those beyond U+FFFF (the
// characters whose UTF-8 form begins with a byte 0xF0 or above).
std::size_t utf16_units(std::string_view s) {
  std::size_t units = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++units;
    if (c >= 0xF0) ++units;
  }
  return units;
}

}  // namespace

Status check_secret_entry(std::string_view key, std::string_view secret) {
  if (key.size() > kMaxKeyBytes)
    return fail(CoreError::secret(fmt::format("the key is longer than {} bytes", kMaxKeyBytes)));
  if (utf16_units(secret) > kMaxSecretUtf16Units)
    return fail(
        CoreError::secret(fmt::format("the secret is longer than {} bytes", kMaxSecretUtf16Units * 2)));
  return {};
}

std::string profile_secret_key(std::string_view site_id) {
  return fmt::format("profile:{}", site_id);
}
std::string jump_secret_key(std::string_view site_id) {
  return fmt::format("jump:{}", site_id);
}
std::string proxy_secret_key(std::string_view site_id) {
  return fmt::format("proxy:{}", site_id);
}
std::string ai_secret_key(std::string_view connection_id) {
  return fmt::format("ai:{}", connection_id);
}

}  // namespace zav
