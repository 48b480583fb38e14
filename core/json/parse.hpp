// The strict JSON parser: one pass over the raw text that builds a Value with the offsets of every
// value and key, so that readers can say at which line and column they stopped.
// Accepts exactly RFC 8259 JSON (no comments, no trailing commas, no leading zeros, no NaN),
// white space being space, tab, line feed and carriage return. Strings must be valid UTF-8; escapes
// include surrogate pairs, a lone surrogate is refused. Containers nest at most 127 deep.
// Errors use the reader's texts: "EOF while parsing a value", "expected value", "expected `,` or `}`",
// "key must be a string", "trailing comma", "trailing characters", "invalid number",
// "number out of range", "invalid escape", "control character (\u0000-\u001F) found while parsing a
// string", "lone leading surrogate in hex escape", "recursion limit exceeded", ...
// Pure functions of their input; no locale, no exceptions.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string_view>

#include "core/error.hpp"
#include "core/json/read_error.hpp"
#include "core/json/value.hpp"

namespace zav::json {

struct ParseOptions {
  // A key given twice in one object: refused ("duplicate field `k`") unless kept. Keep them when the
  // value goes on to a typed reader, which refuses them itself in its own order.
  bool keep_duplicates = false;
};

// Parses one JSON text; only white space may follow the value. The error's detail is the message
// with " at line L column C". Kind Invalid.
Result<Value> parse(std::string_view text, ParseOptions options = {});

namespace detail {
struct ParsedText {
  Value value;
  // Set when something other than white space follows the value: the offset for "trailing characters".
  std::optional<std::size_t> trailing_at;
};
// The first value of the text with duplicates kept; trailing characters are reported, not refused.
std::expected<ParsedText, ReadError> parse_first_value(std::string_view text);
// The first repeated key in any object of the value, in document order, as "duplicate field `k`".
std::optional<ReadError> find_duplicate_key(const Value& v, std::string_view text, bool placed);
std::size_t skip_white_space(std::string_view text, std::size_t offset);
}  // namespace detail

}  // namespace zav::json
