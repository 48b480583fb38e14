// Typed fields of a log event and the one way they become text. A field named "message" replaces
// the text built so far; every other field appends " name=value". Values are written by kind:
// text as is, integers in decimal, booleans as true/false, floats as the shortest text that reads
// back (always with a fraction; exponent form from 1e16 up and below 1e-4), bytes as "[0a ff]",
// errors as their message. Fields borrow their texts: they live only for the logging call.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "core/error.hpp"

namespace zav::log {

// A byte string field value.
struct Bytes {
  std::span<const std::uint8_t> data;
};

using FieldValue = std::variant<std::string_view, std::string, std::int64_t, std::uint64_t, __int128,
                                unsigned __int128, bool, double, Bytes>;

struct Field {
  std::string_view name;
  FieldValue value;
};

// A field of any loggable value: texts, integers, booleans, floats, Bytes, CoreError, error codes,
// and anything fmt can format.
template <class T>
Field kv(std::string_view name, const T& value) {
  using V = std::remove_cvref_t<T>;
  if constexpr (std::same_as<V, bool>) {
    return {name, value};
  } else if constexpr (std::same_as<V, char>) {
    return {name, std::string(1, value)};
  } else if constexpr (std::same_as<V, __int128> || std::same_as<V, unsigned __int128>) {
    return {name, value};
  } else if constexpr (std::signed_integral<V>) {
    return {name, static_cast<std::int64_t>(value)};
  } else if constexpr (std::unsigned_integral<V>) {
    return {name, static_cast<std::uint64_t>(value)};
  } else if constexpr (std::floating_point<V>) {
    return {name, static_cast<double>(value)};
  } else if constexpr (std::same_as<V, Bytes>) {
    return {name, value};
  } else if constexpr (std::same_as<V, CoreError>) {
    return {name, value.message()};
  } else if constexpr (std::same_as<V, std::error_code>) {
    return {name, value.message()};
  } else if constexpr (std::convertible_to<const T&, std::string_view>) {
    return {name, std::string_view(value)};
  } else {
    return {name, fmt::format("{}", value)};
  }
}

void append_value(std::string& out, const FieldValue& value);
// The event's text from its fields, in their order (before masking).
std::string fields_text(std::span<const Field> fields);

}  // namespace zav::log
