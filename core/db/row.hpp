// A table's row declared once: one {column, member, converter} per column, in the style of
// json::Record::fields(). The column list, the placeholders, the binding and the reading all follow
// the declaration, so a column cannot move in one of them only:
//
//   inline auto host_columns() {
//     return std::tuple{db::column("host", &KnownHost::host), db::column("port", &KnownHost::port)};
//   }
//   db::column_list(host_columns())      -> "host, port"
//   db::placeholders(host_columns())     -> "?1, ?2"
//   db::bind_row(s, host_columns(), h)   binds column i to ?(i + 1)
//   db::read_row(s, host_columns(), h)   reads column i of the result (or first + i)
//
// A converter says how a member is stored. `as_is` (the default) binds the member as it is and reads
// it with the statement's strict reads (text, flag, real, int64 or an integer that must fit the
// member; std::optional of those also takes NULL). Any other converter is a value with
//   bind_value(const M&) const -> something Statement::bind takes (a std::string_view only for
//                                   text that outlives the statement's run: a fixed text)
//   read(const Statement&, int column, M&) const -> Status
// bind_row lends the row's texts to the statement: run it before the row changes or goes.
// A failing read fails the row with the statement's message naming the column.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "core/db/statement.hpp"
#include "core/error.hpp"

namespace zav::db {

struct AsIs {};
inline constexpr AsIs as_is{};

template <class Owner, class M, class Conv>
struct Column {
  std::string_view name;
  M Owner::*member;
  Conv conv;
};

template <class Owner, class M, class Conv = AsIs>
constexpr Column<Owner, M, Conv> column(std::string_view name, M Owner::*member, Conv conv = {}) {
  return {name, member, conv};
}

namespace detail {

template <class T>
struct OptionalOf {
  using type = void;
};
template <class T>
struct OptionalOf<std::optional<T>> {
  using type = T;
};

template <class M>
Status read_as_is(const Statement& s, int c, M& out) {
  if constexpr (!std::is_void_v<typename OptionalOf<M>::type>) {
    if (s.is_null(c)) {
      out.reset();
      return {};
    }
    typename OptionalOf<M>::type v{};
    ZAV_TRY_VOID(read_as_is(s, c, v));
    out = std::move(v);
  } else if constexpr (std::same_as<M, std::string>) {
    ZAV_TRY(out, s.text(c));
  } else if constexpr (std::same_as<M, bool>) {
    ZAV_TRY(out, s.flag(c));
  } else if constexpr (std::same_as<M, double>) {
    ZAV_TRY(out, s.real(c));
  } else if constexpr (std::same_as<M, std::int64_t>) {
    ZAV_TRY(out, s.int64(c));
  } else {
    static_assert(std::integral<M>, "no as_is reading for this member; give a converter");
    ZAV_TRY(out, s.template integer<M>(c));
  }
  return {};
}

template <class Owner, class M, class Conv>
Status bind_one(Statement& s, int index, const Column<Owner, M, Conv>& col, const Owner& row) {
  if constexpr (std::same_as<Conv, AsIs>) {
    if constexpr (std::same_as<M, std::string>)
      return s.bind_borrowed(index, std::string_view(row.*col.member));
    else if constexpr (std::same_as<M, std::optional<std::string>>)
      return s.bind_borrowed(index, row.*col.member);
    else
      return s.bind(index, row.*col.member);
  } else {
    auto value = col.conv.bind_value(row.*col.member);
    if constexpr (std::same_as<decltype(value), std::string_view>)
      return s.bind_borrowed(index, value);
    else
      return s.bind(index, std::move(value));
  }
}

template <class Owner, class M, class Conv>
Status read_one(const Statement& s, int c, const Column<Owner, M, Conv>& col, Owner& row) {
  if constexpr (std::same_as<Conv, AsIs>)
    return read_as_is(s, c, row.*col.member);
  else
    return col.conv.read(s, c, row.*col.member);
}

}  // namespace detail

// "a, b, c": the columns' names in declared order.
template <class Columns>
std::string column_list(const Columns& cols) {
  std::string out;
  std::apply([&](const auto&... c) { ((out += out.empty() ? "" : ", ", out += c.name), ...); }, cols);
  return out;
}

// "?1, ?2, …, ?N" for the N columns.
template <class Columns>
std::string placeholders(const Columns&) {
  std::string out;
  for (std::size_t i = 1; i <= std::tuple_size_v<Columns>; ++i)
    out += (i == 1 ? "?" : ", ?") + std::to_string(i);
  return out;
}

// The 1-based placeholder of the column named `name` (0 when there is none).
template <class Columns>
constexpr int placeholder_of(const Columns& cols, std::string_view name) {
  int found = 0, i = 0;
  std::apply([&](const auto&... c) { ((++i, found = (found == 0 && c.name == name) ? i : found), ...); },
             cols);
  return found;
}

// Binds column i of `row` to ?(i + 1), for the columns whose bit i is set in `which`.
template <class Columns, class Owner>
Status bind_row(Statement& s, const Columns& cols, const Owner& row,
                std::uint64_t which = ~std::uint64_t{0}) {
  static_assert(std::tuple_size_v<Columns> <= 64);
  Status result;
  int index = 0;
  std::apply(
      [&](const auto&... c) {
        (void)((++index, !(which >> (index - 1) & 1) ||
                             (result = detail::bind_one(s, index, c, row), result.has_value())) &&
               ...);
      },
      cols);
  return result;
}

// Bit i set where the member of column i differs between `a` and `b`.
template <class Columns, class Owner>
std::uint64_t differing_columns(const Columns& cols, const Owner& a, const Owner& b) {
  static_assert(std::tuple_size_v<Columns> <= 64);
  std::uint64_t out = 0;
  int index = 0;
  std::apply(
      [&](const auto&... c) {
        ((out |= static_cast<std::uint64_t>(a.*c.member != b.*c.member) << index++), ...);
      },
      cols);
  return out;
}

// Reads the columns from the result columns first, first + 1, … into `row`.
template <class Columns, class Owner>
Status read_row(const Statement& s, const Columns& cols, Owner& row, int first = 0) {
  Status result;
  int c = first;
  std::apply(
      [&](const auto&... col) {
        (void)((result = detail::read_one(s, c++, col, row), result.has_value()) && ...);
      },
      cols);
  return result;
}

}  // namespace zav::db
