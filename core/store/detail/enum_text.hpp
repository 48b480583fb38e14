// Text forms of the records' enumerations: one table per enumeration, in declaration order,
// giving both directions. Exact, case-sensitive matching.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zav::detail {

template <class E, std::size_t N>
struct EnumTexts {
  std::array<std::string_view, N> texts;

  constexpr std::string_view text(E e) const { return texts[static_cast<std::size_t>(e)]; }
  constexpr std::optional<E> parse(std::string_view s) const {
    for (std::size_t i = 0; i < N; ++i)
      if (texts[i] == s) return static_cast<E>(i);
    return std::nullopt;
  }
};

template <class E, class... T>
constexpr EnumTexts<E, sizeof...(T)> enum_texts(T... t) {
  return {{std::string_view(t)...}};
}

}  // namespace zav::detail
