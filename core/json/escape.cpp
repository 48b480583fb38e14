#include "core/json/escape.hpp"

#include "core/text/utf8.hpp"
#include "core/text/utf8_lossy.hpp"

namespace zav::json {
namespace {

bool plain_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  // Every text written is UTF-8: bytes that are not (a server's Latin-1 name, say) are written as
  // U+FFFD, since a reader such as the web view would drop the whole string.
  std::string lossy;
  if (!plain_ascii(text) && !text::is_valid_utf8(text)) {
    lossy = text::utf8_lossy(text);
    text = lossy;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.reserve(out.size() + text.size() + 2);
  out.push_back('"');
  for (char c : text) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

std::string quoted(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

}  // namespace zav::json
