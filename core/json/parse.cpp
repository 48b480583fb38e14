/*
 * Turns JSON text into a tree of values by recursive descent, then searches the finished tree for
 * repeated keys. One cursor moves through the text: value picks a branch by the next byte and
 * recurses through array and object. A false return means the error is already stored, so callers
 * only pass it up. parse runs the steps in a fixed order, first value, then duplicates, then
 * trailing characters, and that order decides which error is reported when a text has several.
 */
#include "core/json/parse.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_set>

namespace zav::json {
namespace {

// Exclusive bound: value starts at depth 0 and refuses a bracket once depth + 1 reaches 128, so
// the 128th nested container fails. This also limits the recursion of find_duplicate_key over a
// parsed tree.
constexpr int kMaxDepth = 128;

bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Gives 0 to 15 for either letter case and -1 for anything else, which hex4 tests before shifting
// the digit in.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes one code point in one to four bytes; U+20AC takes the three-byte branch and gives E2 82
// AC. Nothing is checked here: escape must not pass a surrogate or a value above U+10FFFF.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    // len counts the lead byte too, cp starts with the lead byte's payload bits, and min is the
    // smallest code point that needs this length.
    std::size_t len;
    std::uint32_t cp, min;
    if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F, min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F, min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // Must precede the loop below, which reads s[i + k] without a bound check of its own.
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // The minimum catches overlong forms: C0 80 decodes to 0, below 0x80.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// Holds a view of the text, not a copy, so the text must outlive the parser. The parsing methods
// share the cursor i_ and the single stored error.
class Parser {
 public:
  explicit Parser(std::string_view text) : s_(text) {}

  bool value(Value& out, int depth);
  std::size_t pos() const { return i_; }
  // Moves the error out, so call it once, after value has returned false.
  ReadError take_error() { return std::move(err_); }

 private:
  bool fail_at(std::size_t offset, const char* message) {
    err_ = ReadError{message, offset};
    return false;
  }
  // The reader's two conventions: "here" counts the characters consumed so far, "peek" also the one
  // it looked at.
  bool fail_here(const char* message) { return fail_at(i_, message); }
  // In "[1,]" the trailing comma is noticed at index 3 and reported as 4, the column of the
  // bracket. At the end of the text there is no byte to add.
  bool fail_peek(const char* message) { return fail_at(i_ < s_.size() ? i_ + 1 : s_.size(), message); }
  bool at_end() const { return i_ >= s_.size(); }
  void skip_ws() {
    while (i_ < s_.size() && is_ws(s_[i_]))
      ++i_;
  }

  bool ident(std::string_view rest);
  bool number(Value& out);
  bool float_number(Value& out, std::string_view text);
  bool string(std::string& out);
  bool hex4(std::uint32_t& out);
  bool escape(std::string& out);
  bool array(Value& out, int depth);
  bool object(Value& out, int depth);

  std::string_view s_;
  std::size_t i_ = 0;
  ReadError err_;
};

// Leaves i_ just past the value on success. out may already be overwritten when this returns
// false, so its content means nothing then.
bool Parser::value(Value& out, int depth) {
  skip_ws();
  if (at_end()) return fail_peek("EOF while parsing a value");
  // Taken after the white space, so the span covers only the value's own text.
  std::size_t begin = i_;
  bool ok;
  switch (s_[i_]) {
    case 'n':
      ++i_;
      ok = ident("ull");
      out = Value();
      break;
    case 't':
      ++i_;
      ok = ident("rue");
      out = Value(true);
      break;
    case 'f':
      ++i_;
      ok = ident("alse");
      out = Value(false);
      break;
    case '"': {
      ++i_;
      std::string s;
      ok = string(s);
      out = Value(std::move(s));
      break;
    }
    case '[':
    case '{':
      if (depth + 1 >= kMaxDepth) return fail_peek("recursion limit exceeded");
      ok = s_[i_] == '[' ? array(out, depth + 1) : object(out, depth + 1);
      break;
    default:
      if (s_[i_] == '-' || is_digit(s_[i_])) {
        ok = number(out);
        break;
      }
      return fail_peek("expected value");
  }
  if (!ok) return false;
  // Set last because the branches above replace out as a whole, which would lose an earlier span.
  out.set_span(begin, i_);
  return true;
}

// Matches the rest of a literal whose first letter value has consumed. The differing byte is
// consumed too, so fail_here counts it: "nul?" fails at offset 4.
bool Parser::ident(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) return fail_here("EOF while parsing a value");
    if (s_[i_++] != expected) return fail_here("expected ident");
  }
  return true;
}

// Checks the grammar by hand before converting, because from_chars alone would accept leading
// zeros. Expects i_ on a minus sign or a digit, as value ensures.
bool Parser::number(Value& out) {
  const std::size_t start = i_;
  const bool negative = s_[i_] == '-';
  if (negative) ++i_;
  if (at_end()) return fail_here("EOF while parsing a value");
  char first = s_[i_++];
  if (first == '0') {
    // A leading zero must be the whole integer part: 01 is refused here, while 0.1 and 0e5 go on.
    if (!at_end() && is_digit(s_[i_])) return fail_peek("invalid number");
  } else if (is_digit(first)) {
    while (!at_end() && is_digit(s_[i_]))
      ++i_;
  } else {
    return fail_here("invalid number");
  }
  const std::size_t int_end = i_;
  bool is_float = false;
  if (!at_end() && s_[i_] == '.') {
    ++i_;
    if (at_end()) return fail_peek("EOF while parsing a value");
    if (!is_digit(s_[i_])) return fail_peek("invalid number");
    while (!at_end() && is_digit(s_[i_]))
      ++i_;
    is_float = true;
  }
  if (!at_end() && (s_[i_] == 'e' || s_[i_] == 'E')) {
    ++i_;
    if (!at_end() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
    if (at_end()) return fail_here("EOF while parsing a value");
    if (!is_digit(s_[i_++])) return fail_here("invalid number");
    while (!at_end() && is_digit(s_[i_]))
      ++i_;
    is_float = true;
  }
  std::string_view text = s_.substr(start, i_ - start);
  if (!is_float) {
    std::string_view digits =
        s_.substr(negative ? start + 1 : start, int_end - (negative ? start + 1 : start));
    std::uint64_t magnitude = 0;
    auto [p, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    (void)p;
    // An integer too big for 64 unsigned bits falls through to the float path:
    // 18446744073709551615 stays an integer, 18446744073709551616 becomes a double.
    if (ec == std::errc()) {
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (!negative) {
        out = Value(static_cast<unsigned long long>(magnitude));
        return true;
      }
      // -0 and magnitudes beyond the signed range are floats, as the reader's library has them.
      if (magnitude != 0 && magnitude <= kMinMagnitude) {
        // The magnitude 2^63 has no positive int64_t to negate, so it maps straight to the
        // minimum; -9223372036854775809 is already read as a float.
        out =
            Value(static_cast<long long>(magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                                    : -static_cast<std::int64_t>(magnitude)));
        return true;
      }
    }
  }
  return float_number(out, text);
}

// Relies on number having checked the shape of text when it cuts at the exponent and the point.
bool Parser::float_number(Value& out, std::string_view text) {
  double d = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
  (void)p;
  if (ec == std::errc::result_out_of_range) {
    // Overflow is refused, underflow reads as zero: tell them apart by the decimal magnitude.
    long exp10 = 0;
    auto e = text.find_first_of("eE");
    if (e != std::string_view::npos) {
      std::string_view ex = text.substr(e + 1);
      // from_chars for integers accepts a minus sign but not a plus sign.
      if (!ex.empty() && ex[0] == '+') ex.remove_prefix(1);
      // An exponent that does not even fit a long is replaced by a huge one of the same sign.
      if (std::from_chars(ex.data(), ex.data() + ex.size(), exp10).ec != std::errc())
        exp10 =
            ex.starts_with('-') ? std::numeric_limits<long>::min() / 2 : std::numeric_limits<long>::max() / 2;
      // Far beyond any double either way; kept in range so adding the mantissa's digits cannot overflow.
      exp10 = std::clamp(exp10, std::numeric_limits<long>::min() / 2, std::numeric_limits<long>::max() / 2);
    }
    std::string_view mant = text.substr(0, e);
    if (mant.starts_with('-')) mant.remove_prefix(1);
    auto dot = mant.find('.');
    std::string_view int_part = mant.substr(0, dot);
    // Becomes the power of ten just above the number: 1e400 gives 400 + 1 = 401 and is refused,
    // 1e-400 gives -399 and reads as zero.
    long magnitude = exp10;
    if (int_part != "0") {
      magnitude += static_cast<long>(int_part.size());
    } else if (dot != std::string_view::npos) {
      auto frac = mant.substr(dot + 1);
      // Zeros after the point lower the magnitude: 0.001e400 has two, giving 398.
      magnitude -= static_cast<long>(frac.find_first_not_of('0'));
    }
    if (magnitude > 0) return fail_here("number out of range");
    // The sign survives underflow, so -1e-400 reads as negative zero.
    d = text.starts_with('-') ? -0.0 : 0.0;
  } else if (ec != std::errc()) {
    return fail_here("invalid number");
  }
  out = Value(d);
  return true;
}

bool Parser::hex4(std::uint32_t& out) {
  out = 0;
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return fail_here("EOF while parsing a string");
    int h = hex_digit(s_[i_++]);
    if (h < 0) return fail_here("invalid escape");
    out = (out << 4) | static_cast<std::uint32_t>(h);
  }
  return true;
}

// Decodes one escape whose backslash is already consumed and appends the result to out as UTF-8.
bool Parser::escape(std::string& out) {
  if (at_end()) return fail_here("EOF while parsing a string");
  switch (s_[i_++]) {
    case '"':
      out.push_back('"');
      return true;
    case '\\':
      out.push_back('\\');
      return true;
    case '/':
      out.push_back('/');
      return true;
    case 'b':
      out.push_back('\b');
      return true;
    case 'f':
      out.push_back('\f');
      return true;
    case 'n':
      out.push_back('\n');
      return true;
    case 'r':
      out.push_back('\r');
      return true;
    case 't':
      out.push_back('\t');
      return true;
    case 'u':
      break;
    default:
      return fail_here("invalid escape");
  }
  std::uint32_t n1;
  if (!hex4(n1)) return false;
  if (n1 >= 0xDC00 && n1 <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  // A high surrogate is only half a character, so a second hex escape must follow directly.
  if (n1 >= 0xD800 && n1 <= 0xDBFF) {
    if (at_end()) return fail_here("EOF while parsing a string");
    if (s_[i_] != '\\') return fail_here("unexpected end of hex escape");
    ++i_;
    if (at_end()) return fail_here("EOF while parsing a string");
    if (s_[i_] != 'u') return fail_here("unexpected end of hex escape");
    ++i_;
    std::uint32_t n2;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    // Each half carries ten bits: D83D and DE00 give 0xF400 | 0x200 = 0xF600, and adding 0x10000
    // makes U+1F600.
    n1 = (((n1 - 0xD800) << 10) | (n2 - 0xDC00)) + 0x10000;
  }
  append_utf8(out, n1);
  return true;
}

// Starts after the opening quote and consumes the closing one, copying plain runs in one go. out
// must be empty on entry, since the final check covers all of it.
bool Parser::string(std::string& out) {
  bool checked = true;  // raw bytes copied so far are ASCII
  for (;;) {
    std::size_t run = i_;
    while (run < s_.size()) {
      auto c = static_cast<unsigned char>(s_[run]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (c >= 0x80) checked = false;
      ++run;
    }
    out.append(s_.substr(i_, run - i_));
    i_ = run;
    if (at_end()) return fail_here("EOF while parsing a string");
    char c = s_[i_++];
    if (c == '"') break;
    if (c == '\\') {
      if (!escape(out)) return false;
      continue;
    }
    return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
  }
  // Needed only if a raw byte of 0x80 or more was seen. Escapes append whole sequences, so they
  // cannot complete a broken raw one.
  if (!checked && !valid_utf8(out)) return fail_here("invalid unicode code point");
  return true;
}

// Entered with i_ on the bracket. depth is already this array's own level and is passed on
// unchanged, as value adds one per container.
bool Parser::array(Value& out, int depth) {
  ++i_;
  out = Value::array();
  skip_ws();
  if (at_end()) return fail_peek("EOF while parsing a list");
  if (s_[i_] == ']') {
    ++i_;
    return true;
  }
  for (;;) {
    Value item;
    if (!value(item, depth)) return false;
    out.items().push_back(std::move(item));
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing a list");
    char c = s_[i_];
    if (c == ',') {
      ++i_;
      skip_ws();
      // If the text ends after the comma, the next call of value reports it.
      if (!at_end() && s_[i_] == ']') return fail_peek("trailing comma");
      continue;
    }
    if (c == ']') {
      ++i_;
      return true;
    }
    return fail_peek("expected `,` or `]`");
  }
}

bool Parser::object(Value& out, int depth) {
  ++i_;
  out = Value::object();
  skip_ws();
  if (at_end()) return fail_peek("EOF while parsing an object");
  if (s_[i_] == '}') {
    ++i_;
    return true;
  }
  for (;;) {
    // Needs no bound check: both ways to the top of the loop have just tested at_end.
    if (s_[i_] != '"') return fail_peek("key must be a string");
    ++i_;
    Value::Member m;
    if (!string(m.key)) return false;
    // Just past the closing quote, from where find_duplicate_key places its error.
    m.key_end = i_;
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing an object");
    if (s_[i_] != ':') return fail_peek("expected `:`");
    ++i_;
    if (!value(m.value, depth)) return false;
    out.members().push_back(std::move(m));
    skip_ws();
    if (at_end()) return fail_peek("EOF while parsing an object");
    char c = s_[i_];
    if (c == ',') {
      ++i_;
      skip_ws();
      if (at_end()) return fail_peek("EOF while parsing a value");
      if (s_[i_] == '}') return fail_peek("trailing comma");
      continue;
    }
    if (c == '}') {
      ++i_;
      return true;
    }
    return fail_peek("expected `,` or `}`");
  }
}

}  // namespace

namespace detail {

// Returns the text's size when only white space is left.
std::size_t skip_white_space(std::string_view text, std::size_t offset) {
  while (offset < text.size() && is_ws(text[offset]))
    ++offset;
  return offset;
}

std::expected<ParsedText, ReadError> parse_first_value(std::string_view text) {
  Parser p(text);
  ParsedText out;
  if (!p.value(out.value, 0)) return std::unexpected(p.take_error());
  std::size_t rest = skip_white_space(text, p.pos());
  // One more than the index, so the offending byte is counted as in fail_peek.
  if (rest < text.size()) out.trailing_at = rest + 1;
  return out;
}

// Walks depth first, searching a member's value before the next key: {"a":{"b":1,"b":2},"a":3}
// reports b. Keys are compared with escapes decoded. When placed is true, text must be the one v
// was parsed from, because key_end is an offset into it.
std::optional<ReadError> find_duplicate_key(const Value& v, std::string_view text, bool placed) {
  if (v.is_array()) {
    for (const auto& item : v.items())
      if (auto e = find_duplicate_key(item, text, placed)) return e;
  } else if (v.is_object()) {
    std::unordered_set<std::string_view> seen;
    for (const auto& m : v.members()) {
      if (!seen.insert(m.key).second) {
        ReadError e{msg::duplicate_field(m.key), std::nullopt};
        // Normally the index of the colon after the repeated key.
        if (placed) e.offset = skip_white_space(text, m.key_end);
        return e;
      }
      if (auto e = find_duplicate_key(m.value, text, placed)) return e;
    }
  }
  return std::nullopt;
}

}  // namespace detail

Result<Value> parse(std::string_view text, ParseOptions options) {
  auto parsed = detail::parse_first_value(text);
  if (!parsed) return fail(CoreError::invalid(parsed.error().text(text)));
  if (!options.keep_duplicates) {
    if (auto dup = detail::find_duplicate_key(parsed->value, text, true))
      return fail(CoreError::invalid(dup->text(text)));
  }
  if (parsed->trailing_at)
    return fail(CoreError::invalid(ReadError{"trailing characters", parsed->trailing_at}.text(text)));
  // Without the move the whole tree would be copied, since a member of a local is not moved
  // implicitly.
  return std::move(parsed->value);
}

}  // namespace zav::json
