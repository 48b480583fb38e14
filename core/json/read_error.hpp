// What a failed JSON read says: the message and, where the reader knew it, the byte offset at which
// reading stopped. The texts are the ones the records' users quote ("missing field `id`",
// "invalid type: string \"x\", expected u16", ...); the position is appended as
// " at line L column C", lines from 1, the column being the number of bytes of that line read so far
// (so an error after the closing quote of a string names the quote's own column).
// Plain values; the builders here never fail.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/json/value.hpp"

namespace zav::json {

struct ReadError {
  std::string message;
  std::optional<std::size_t> offset;  // in the text read; none for values that were parsed already

  // The message, followed by " at line L column C" when the offset is known.
  std::string text(std::string_view source) const;
};

struct Position {
  std::size_t line = 1, column = 0;
};
Position position_of(std::string_view source, std::size_t offset);

// Message builders, in the words of the reader's errors.
namespace msg {
// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map";
// a string as text::debug_quoted shows it.
std::string describe(const Value& v);
std::string invalid_type(const Value& v, std::string_view expected);
std::string invalid_value(std::string_view found, std::string_view expected);
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// "unknown variant `x`, expected `a`", "... `a` or `b`", "... one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view found, std::span<const std::string_view> expected);
// "struct Profile with 21 elements", "struct variant AuthMode::KeyFile with 1 element".
std::string with_elements(std::string_view what, std::size_t n);
// "1 element in sequence", "3 elements in sequence".
std::string in_sequence(std::size_t n);
}  // namespace msg

}  // namespace zav::json
