/*
 * Both public forms run through append_escaped, which decodes one code point at a time and either
 * escapes it or copies its source bytes.
 */
#include "core/text/debug_quote.hpp"

#include <fmt/format.h>
#include <unicode/utf8.h>

namespace zav::text {

namespace {

// The escapes of both forms; `quoted` also escapes the quote and the backslash.
void append_escaped(std::string& out, std::string_view text, bool quoted) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto n = static_cast<std::int32_t>(text.size());
  std::int32_t i = 0;
  while (i < n) {
    const std::int32_t start = i;
    UChar32 c;
    // Moves i past the sequence, by at least one byte even when it is ill-formed, so the loop
    // always ends; c is negative for ill-formed input.
    U8_NEXT(s, i, n, c);
    if (c < 0) {
      // Not UTF-8: show each offending byte, so nothing invalid reaches a JSON text.
      for (std::int32_t k = start; k < i; ++k)
        fmt::format_to(std::back_inserter(out), "\\x{{{:02x}}}", s[k]);
      continue;
    }
    if (quoted && (c == '"' || c == '\\')) {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
      continue;
    }
    switch (c) {
      case 0:
        out += "\\0";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) {
          fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<unsigned>(c));
        } else {
          out.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        }
    }
  }
}

}  // namespace

void append_debug_quoted(std::string& out, std::string_view text) {
  out.push_back('"');
  append_escaped(out, text, true);
  out.push_back('"');
}

std::string control_escaped(std::string_view text) {
  std::string out;
  // A starting size only, since each escape is longer than what it replaces.
  out.reserve(text.size());
  append_escaped(out, text, false);
  return out;
}

std::string debug_quoted(std::string_view text) {
  std::string out;
  append_debug_quoted(out, text);
  return out;
}

}  // namespace zav::text
