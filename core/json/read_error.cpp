/*
 * Builds the texts of read errors and turns a byte offset into a line and column. The msg
 * functions only word the message; the position is added later by ReadError::text, which needs the
 * source that was read.
 */
#include "core/json/read_error.hpp"

#include <algorithm>

#include "core/json/number.hpp"
#include "core/text/debug_quote.hpp"

namespace zav::json {

Position position_of(std::string_view source, std::size_t offset) {
  // An offset past the end is treated as the end, which keeps the iterators below in range.
  offset = std::min(offset, source.size());
  auto head = source.substr(0, offset);
  auto nl = head.rfind('\n');
  std::size_t line_start = nl == std::string_view::npos ? 0 : nl + 1;
  Position p;
  p.line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.begin() + line_start, '\n'));
  p.column = offset - line_start;
  return p;
}

std::string ReadError::text(std::string_view source) const {
  // Without an offset the message stands alone and source is not used.
  if (!offset) return message;
  auto p = position_of(source, *offset);
  return message + " at line " + std::to_string(p.line) + " column " + std::to_string(p.column);
}

namespace msg {

// The kind selects the matching accessor, so signed and unsigned integers are read separately
// though worded alike.
std::string describe(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return "null";
    case Value::Kind::Bool:
      return v.as_bool() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::UInt:
      return "integer `" + std::to_string(v.as_uint()) + "`";
    case Value::Kind::Int:
      return "integer `" + std::to_string(v.as_int()) + "`";
    case Value::Kind::Float:
      return "floating point `" + float_text(v.as_double()) + "`";
    case Value::Kind::String:
      return "string " + text::debug_quoted(v.as_string());
    case Value::Kind::Array:
      return "sequence";
    case Value::Kind::Object:
      return "map";
  }
  return "null";
}

std::string invalid_type(const Value& v, std::string_view expected) {
  return "invalid type: " + describe(v) + ", expected " + std::string(expected);
}

std::string invalid_value(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view name) {
  return "missing field `" + std::string(name) + "`";
}

std::string duplicate_field(std::string_view name) {
  return "duplicate field `" + std::string(name) + "`";
}

// The wording depends on the count: two names are joined by "or", three or more follow "one of"
// with commas, and an empty list ends in "there are no variants".
std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected) {
  std::string out = "unknown variant `";
  out.append(found).append("`, ");
  if (expected.empty()) return out.append("there are no variants");
  out.append("expected ");
  if (expected.size() > 2) out.append("one of ");
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (i) out.append(expected.size() == 2 ? " or " : ", ");
    out.append("`").append(expected[i]).append("`");
  }
  return out;
}

// Only 1 takes the singular, so zero gives "0 elements".
std::string with_elements(std::string_view what, std::size_t n) {
  return std::string(what) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}

std::string in_sequence(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

}  // namespace msg
}  // namespace zav::json
