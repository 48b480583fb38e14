// How a type declares its JSON form once, for both the reader and the writer (see core/json/json.hpp
// for the whole API and an example):
//   - Record<T>: a struct written as an object of its fields in declared order (also read from an array
//     of its values in that order). `name` is used in messages ("struct Profile").
//   - Enum<E>: an enumeration written as one of its texts; read from the text, or from an object with
//     that text as its only key and null as its value. An enumeration with a table beside it
//     (zav::EnumTexts, core/enum_text.hpp) needs nothing more: Enum<E> is that table. Others list
//     the pairs here (`static constexpr EnumText<E> values[]`, optional `name` for the page).
//   - Tagged<T>: a std::variant (or a type derived from one) of structs, written as one object whose
//     `tag` key names the alternative ("internally tagged"); an empty struct is a variant without
//     fields. Read also from an array whose first element is the tag text.
// Declarations are plain data; nothing here runs until a record is read or written.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/enum_text.hpp"

namespace zav::json {

template <class T>
struct Record;  // static constexpr std::string_view name; static auto fields();
template <class E>
struct Enum;  // static constexpr EnumText<E> values[] = {...}, see above
template <class T>
struct Tagged;  // static constexpr std::string_view name, tag; static auto alternatives();

template <class E>
using EnumText = zav::EnumText<E>;
// The table kept beside the enumeration.
template <zav::TextEnum E>
struct Enum<E> : zav::EnumTexts<E> {};

// Field options.
// defaulted: a missing key (or a missing trailing array element) keeps the value that a freshly
//   value-initialised record holds. Without it a missing key fails with "missing field `k`", except for
//   std::optional members, whose missing key reads as none (in the array form they are still needed).
// default_to(v): as defaulted, but the missing key reads as v (when reading differs from the record's
//   own default).
// omit_null: the writer leaves the key out when the optional member is empty (for the few replies that
//   do so); the default is to write null.
struct Defaulted {};
inline constexpr Defaulted defaulted{};
struct OmitNull {};
inline constexpr OmitNull omit_null{};
template <class V>
struct DefaultTo {
  V value;
};
template <class V>
DefaultTo<V> default_to(V v) {
  return {std::move(v)};
}

template <class Owner, class M>
struct Field {
  using owner_type = Owner;
  using member_type = M;
  std::string_view key;
  M Owner::*member;
  bool has_default = false;
  bool omit_null = false;
  std::optional<M> default_value;
};

namespace detail {
template <class O, class M>
void apply_option(Field<O, M>& f, Defaulted) {
  f.has_default = true;
}
template <class O, class M>
void apply_option(Field<O, M>& f, OmitNull) {
  f.omit_null = true;
}
template <class O, class M, class V>
void apply_option(Field<O, M>& f, DefaultTo<V> d) {
  f.has_default = true;
  f.default_value = M(std::move(d.value));
}
}  // namespace detail

template <class Owner, class M, class... Options>
Field<Owner, M> field(std::string_view key, M Owner::*member, Options... options) {
  Field<Owner, M> f{key, member, false, false, std::nullopt};
  (detail::apply_option(f, std::move(options)), ...);
  return f;
}

// One alternative of a Tagged type: its tag text, its name in messages ("struct variant
// AuthMode::KeyFile") and its fields.
template <class Alt, class... Fields>
struct Alternative {
  using type = Alt;
  std::string_view tag;
  std::string_view name;
  std::tuple<Fields...> fields;
};

template <class Alt, class... Fields>
Alternative<Alt, Fields...> alternative(std::string_view tag, std::string_view name, Fields... fields) {
  return {tag, name, std::tuple<Fields...>(std::move(fields)...)};
}

template <class T>
concept DeclaredRecord = requires {
  { Record<T>::name } -> std::convertible_to<std::string_view>;
  Record<T>::fields();
};
template <class E>
concept DeclaredEnum = std::is_enum_v<E> && requires {
  Enum<E>::values;
};
template <class T>
concept DeclaredTagged = requires {
  { Tagged<T>::name } -> std::convertible_to<std::string_view>;
  { Tagged<T>::tag } -> std::convertible_to<std::string_view>;
  Tagged<T>::alternatives();
};

namespace detail {
// The declarations, built once per type.
template <class T>
const auto& fields_of() {
  static const auto fields = Record<T>::fields();
  return fields;
}
template <class T>
const auto& alternatives_of() {
  static const auto alternatives = Tagged<T>::alternatives();
  return alternatives;
}
// The value-text pairs of an enumeration in declared order.
template <DeclaredEnum E>
std::span<const EnumText<E>> enum_values() {
  return Enum<E>::values;
}
// The std::variant a Tagged type is or derives from.
template <class... A>
std::variant<A...>& as_variant(std::variant<A...>& v) {
  return v;
}
template <class... A>
const std::variant<A...>& as_variant(const std::variant<A...>& v) {
  return v;
}
}  // namespace detail

// The text of an enumeration value ("" for a value not declared), and the value of a text (exact
// match). Enumerations with a table beside them use zav::to_text / zav::from_text.
using zav::from_text;
using zav::to_text;
template <DeclaredEnum E>
requires(!zav::TextEnum<E>) std::string_view to_text(E e) {
  for (const auto& v : detail::enum_values<E>())
    if (v.value == e) return v.text;
  return {};
}
template <DeclaredEnum E>
requires(!zav::TextEnum<E>) std::optional<E> from_text(std::string_view text) {
  for (const auto& v : detail::enum_values<E>())
    if (v.text == text) return v.value;
  return std::nullopt;
}

}  // namespace zav::json
