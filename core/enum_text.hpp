// The text forms of enumerations, each declared once in a table beside its enumeration:
//
//   enum class ProxyKind : std::uint8_t { Socks5, Http };
//   template <>
//   struct EnumTexts<ProxyKind> {
//     static constexpr std::string_view name = "ProxyKind";  // the page's type name (optional)
//     static constexpr EnumText<ProxyKind> values[] = {{ProxyKind::Socks5, "socks5"},
//                                                      {ProxyKind::Http, "http"}};
//   };
//   static_assert(enum_texts_complete<ProxyKind>(ProxyKind::Http));
//
// The static_assert names the last enumerator: the table must hold one row per value 0..last, in
// declaration order, and nothing may follow `last`, so an enumerator added without its text (also
// after the last one) stops the build instead of reading past the table. `to_text` and `from_text` are
// generic over every such table; the JSON mapping (core/json) reads the same tables. Texts match exactly
// (case-sensitive). Pure, constexpr.
#pragma once

#include <concepts>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>

namespace zav {

template <class E>
struct EnumText {
  E value;
  std::string_view text;
};

// Specialised beside each enumeration: `values` as above, and `name` for an enumeration the page
// knows as a type of its own.
template <class E>
struct EnumTexts;

template <class E>
concept TextEnum = std::is_enum_v<E> && requires {
  std::size(EnumTexts<E>::values);
};

namespace detail {

// Whether V is a named enumerator: the compiler spells a named one "E::Name" in the signature and
// any other value as a cast, "(E)5" (g++ and clang alike).
template <auto V>
constexpr bool names_an_enumerator() {
  constexpr std::string_view signature = __PRETTY_FUNCTION__;
  constexpr std::size_t at = signature.rfind("V = ");
  return at != std::string_view::npos && signature[at + 4] != '(';
}

}  // namespace detail

// One row per value 0..last, in declaration order, and no enumerator after the table's last row
// (one appended after `last` would otherwise pass unnoticed).
template <TextEnum E>
constexpr bool enum_texts_complete(E last) {
  const auto& rows = EnumTexts<E>::values;
  if (std::size(rows) != static_cast<std::size_t>(last) + 1) return false;
  if (detail::names_an_enumerator<static_cast<E>(std::size(EnumTexts<E>::values))>()) return false;
  std::size_t i = 0;
  for (const auto& row : rows)
    if (static_cast<std::size_t>(row.value) != i++) return false;
  return true;
}

// The value's text; "" for a number outside the enumeration (never from a declared value).
template <TextEnum E>
constexpr std::string_view to_text(E e) {
  const auto& rows = EnumTexts<E>::values;
  const auto i = static_cast<std::size_t>(e);
  return i < std::size(rows) ? std::data(rows)[i].text : std::string_view();
}

// The value whose text is exactly `text`; none for anything else.
template <TextEnum E>
constexpr std::optional<E> from_text(std::string_view text) {
  for (const auto& row : EnumTexts<E>::values)
    if (row.text == text) return row.value;
  return std::nullopt;
}

}  // namespace zav
