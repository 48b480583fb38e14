/*
 * Builds the text an FTP client sends and picks apart the text it gets back, without touching a
 * socket. Outgoing lines pass through one check for line breaks and NUL before they are joined.
 * The reply parsers scan for a landmark (a parenthesis, a digit, a quote) and give nullopt when
 * the rest does not fit, so a malformed reply never yields a partial value. No state is kept
 * between calls.
 */
#include "core/fs/ftp/ftp_wire.hpp"

#include <fmt/format.h>

#include <charconv>

namespace zav::ftp {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// ASCII only and independent of the locale, so bytes above 127 pass through unchanged.
char upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

std::optional<unsigned> decimal(std::string_view s, unsigned max) {
  // Five digits are enough for 65535, and the cap keeps the value far from overflow; a zero-padded
  // "000021" is refused too.
  if (s.empty() || s.size() > 5) return std::nullopt;
  unsigned v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  // The end pointer must reach the end of the text, otherwise "21x" would read as 21.
  if (r.ec != std::errc{} || r.ptr != s.data() + s.size() || v > max) return std::nullopt;
  return v;
}

}  // namespace

Status check_argument(std::string_view arg) {
  // The explicit length 3 keeps the NUL in the search set; a view built from the bare literal
  // would stop before it.
  if (arg.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
    return fail(CoreError::path("line breaks are not allowed in names"));
  return {};
}

Result<std::string> command_line(std::string_view verb, std::string_view arg) {
  ZAV_TRY_VOID(check_argument(verb));
  ZAV_TRY_VOID(check_argument(arg));
  std::string line(verb);
  if (!arg.empty()) {
    line += ' ';
    line += arg;
  }
  line += "\r\n";
  return line;
}

std::optional<std::uint16_t> parse_epsv_port(std::string_view text) {
  const auto open = text.find('(');
  if (open == std::string_view::npos) return std::nullopt;
  const auto close = text.find(')', open);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = text.substr(open + 1, close - open - 1);
  // The shortest form is three delimiters, one digit and the closing delimiter; this also keeps
  // the indexing and the subtraction below in range.
  if (inner.size() < 5) return std::nullopt;
  const char d = inner[0];
  if (inner[1] != d || inner[2] != d || inner.back() != d) return std::nullopt;
  // Drops three leading delimiters and one trailing: "|||6446|" has 8 characters, so 4 are taken
  // from index 3, "6446".
  auto port = decimal(inner.substr(3, inner.size() - 4), 65535);
  if (!port || *port == 0) return std::nullopt;
  return static_cast<std::uint16_t>(*port);
}

namespace {

// Six comma-separated decimals from `at`, or none.
std::optional<PassiveAddress> six_numbers(std::string_view text, std::size_t at) {
  unsigned n[6];
  for (int k = 0; k < 6; ++k) {
    std::size_t end = at;
    while (end < text.size() && is_digit(text[end]))
      ++end;
    // An empty digit run fails in decimal(), so "1,,2" is refused.
    auto v = decimal(text.substr(at, end - at), 255);
    if (!v) return std::nullopt;
    n[k] = *v;
    at = end;
    if (k < 5) {
      if (at >= text.size() || text[at] != ',') return std::nullopt;
      ++at;
    }
  }
  PassiveAddress out;
  out.address =
      boost::asio::ip::address_v4({static_cast<unsigned char>(n[0]), static_cast<unsigned char>(n[1]),
                                   static_cast<unsigned char>(n[2]), static_cast<unsigned char>(n[3])});
  // High byte first: 25,46 gives 25 * 256 + 46 = 6446. With both at most 255 the sum cannot exceed
  // 65535.
  out.port = static_cast<std::uint16_t>(n[4] * 256 + n[5]);
  return out;
}

}  // namespace

std::optional<PassiveAddress> parse_pasv(std::string_view text) {
  // The reply's own code is not in `text`, so the first run of six numbers is the address.
  for (std::size_t i = 0; i < text.size();) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    if (auto found = six_numbers(text, i)) return found;
    // Skips the whole digit run that failed, so the next try cannot start in the middle of a
    // number.
    while (i < text.size() && is_digit(text[i]))
      ++i;
  }
  return std::nullopt;
}

std::optional<std::string> parse_257_path(std::string_view text) {
  const auto open = text.find('"');
  if (open == std::string_view::npos) return std::nullopt;
  std::string out;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      out += text[i];
      continue;
    }
    // A doubled quote is one literal quote, so "/a""b" reads as /a"b; a single one closes the
    // path.
    if (i + 1 < text.size() && text[i + 1] == '"') {
      out += '"';
      ++i;
      continue;
    }
    return out;
  }
  return std::nullopt;
}

std::vector<Feature> parse_feat(const FtpReply& reply) {
  std::vector<Feature> out;
  if (reply.lines.size() < 3) return out;
  for (std::size_t i = 1; i + 1 < reply.lines.size(); ++i) {
    std::string_view line = reply.lines[i];
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
      line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
      line.remove_suffix(1);
    if (line.empty()) continue;
    const auto space = line.find(' ');
    Feature f;
    // Without a space the position is npos and substr takes the whole line as the name.
    f.name = std::string(line.substr(0, space));
    if (space != std::string_view::npos) f.param = std::string(line.substr(space + 1));
    out.push_back(std::move(f));
  }
  return out;
}

bool offers_mlsd(const std::vector<Feature>& features) {
  for (const Feature& f : features) {
    std::string up;
    for (char c : f.name)
      up += upper(c);
    // RFC 3659 servers announce MLSD support through the MLST feature.
    if (up == "MLSD" || up.starts_with("MLST")) return true;
  }
  return false;
}

bool offers(const std::vector<Feature>& features, std::string_view name) {
  for (const Feature& f : features) {
    if (f.name.size() != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < name.size() && same; ++i)
      same = upper(f.name[i]) == upper(name[i]);
    if (same) return true;
  }
  return false;
}

std::string port_argument(const boost::asio::ip::address_v4& address, std::uint16_t port) {
  const auto b = address.to_bytes();
  // The inverse of the sum in six_numbers(): port 6446 becomes 25,46.
  return fmt::format("{},{},{},{},{},{}", b[0], b[1], b[2], b[3], port / 256, port % 256);
}

std::string eprt_argument(const boost::asio::ip::address& address, std::uint16_t port) {
  return fmt::format("|{}|{}|{}|", address.is_v6() ? 2 : 1, address.to_string(), port);
}

}  // namespace zav::ftp
