#include "core/paths.hpp"

#include <fmt/format.h>

#include <chrono>
#include <vector>

#include <openssl/evp.h>
#include <sodium.h>

#include "core/text/debug_quote.hpp"
#include "core/text/utf8.hpp"

namespace zav {

namespace {

std::string_view without_trailing(std::string_view path, std::string_view chars) {
  while (!path.empty() && chars.find(path.back()) != std::string_view::npos)
    path.remove_suffix(1);
  return path;
}

std::string_view without_leading_slashes(std::string_view path) {
  while (!path.empty() && path.front() == '/')
    path.remove_prefix(1);
  return path;
}

}  // namespace

Result<std::string> normalize_remote_path(std::string_view path) {
  if (path.find('\0') != std::string_view::npos) return fail(CoreError::path("path contains a NUL byte"));
  ZAV_TRY_VOID(check_exact_path(path));
  std::vector<std::string_view> kept;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t end = path.find('/', pos);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view piece = path.substr(pos, end - pos);
    if (piece == "..") {
      if (!kept.empty()) kept.pop_back();
    } else if (!piece.empty() && piece != ".") {
      kept.push_back(piece);
    }
    pos = end + 1;
  }
  if (kept.empty()) return std::string("/");
  std::string out;
  for (std::string_view piece : kept) {
    out.push_back('/');
    out.append(piece);
  }
  return out;
}

std::string remote_parent(std::string_view path) {
  path = without_trailing(path, "/");
  const std::size_t pos = path.rfind('/');
  if (pos == std::string_view::npos || pos == 0) return "/";
  return std::string(path.substr(0, pos));
}

std::string file_name_of(std::string_view path) {
  path = without_trailing(path, "/");
  const std::size_t pos = path.rfind('/');
  return std::string(pos == std::string_view::npos ? path : path.substr(pos + 1));
}

std::optional<std::string> relative_to_base(std::string_view base, std::string_view path) {
  if (base.empty()) return std::string(without_leading_slashes(path));
  if (!path.starts_with(base) || path.size() == base.size() || path[base.size()] != '/') return std::nullopt;
  const std::string_view rest = without_leading_slashes(path.substr(base.size()));
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

Status check_entry_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") {
    return fail(CoreError::path("unsafe entry name " + text::debug_quoted(name)));
  }
  if (name.find('/') != std::string_view::npos || name.find('\0') != std::string_view::npos) {
    return fail(CoreError::path("entry name contains a separator: " + text::debug_quoted(name)));
  }
  return {};
}

std::int64_t unix_now() {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // EVP_EncodeBlock takes an int length; go in slices so any size works.
  constexpr std::size_t kSlice = 3 * (1 << 20);
  for (std::size_t off = 0; off < bytes.size(); off += kSlice) {
    const std::size_t n = std::min(kSlice, bytes.size() - off);
    const std::size_t at = out.size();
    out.resize(at + 4 * ((n + 2) / 3) + 1);
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + at), bytes.data() + off,
                                        static_cast<int>(n));
    out.resize(at + static_cast<std::size_t>(written));
  }
  return out;
}

std::string base64_encode(std::string_view bytes) {
  return base64_encode(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

Status check_exact_path(std::string_view path) {
  if (text::is_exact_text(path)) return {};
  return fail(CoreError::path(fmt::format(
      "{} holds a name that is not valid UTF-8 text (shown with U+FFFD) and can't be used here", path)));
}

Status require_absolute_path(std::string_view path) {
  if (!path.starts_with('/')) return fail(CoreError::path(fmt::format("{} is not an absolute path", path)));
  return check_exact_path(path);
}

}  // namespace zav
