// One prepared SQLite statement: bind values to numbered placeholders (?1, ?2, ...), step through
// the rows, read columns strictly. Values are only ever bound, never spliced into SQL text.
//
// Reading is strict so that a damaged row is noticed rather than read as zero: `int64` needs an
// INTEGER column, `text` a TEXT column holding valid UTF-8, `real` a REAL or INTEGER column; the
// `opt_` forms also accept NULL. A mismatch or an integer outside the requested width is
// CoreError::Database naming the column. Every SQLite failure is CoreError::Database with SQLite's
// text.
//
// A Statement belongs to the thread that uses it (the store's lock serialises them) and must be
// destroyed before its Connection. A statement taken from the connection's cache goes back to it,
// reset and with its bindings cleared, when it is destroyed.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/error.hpp"

struct sqlite3_stmt;

namespace zav::db {

class StatementCache;

enum class ColumnType : std::uint8_t { Integer, Real, Text, Blob, Null };
std::string_view to_text(ColumnType t);  // "integer", "real", "text", "blob", "null"

class Statement {
 public:
  Statement() = default;
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Placeholders count from 1.
  Status bind(int index, std::int64_t value);
  Status bind(int index, double value);
  Status bind(int index, std::string_view text);
  Status bind(int index, const char* text) { return bind(index, std::string_view(text)); }
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, std::nullopt_t);
  // As bind, for a text that stays where it is, unchanged, until the statement has run (the rows
  // bind_row binds): SQLite reads it in place instead of copying it.
  Status bind_borrowed(int index, std::string_view text);
  Status bind_borrowed(int index, const std::optional<std::string>& text) {
    if (!text) return bind(index, std::nullopt);
    return bind_borrowed(index, std::string_view(*text));
  }
  Status bind(int index, bool value) { return bind(index, std::int64_t{value ? 1 : 0}); }
  // Any other integer; an unsigned value above the signed 64-bit range is refused, not wrapped.
  template <std::integral I>
  requires(!std::same_as<I, bool> && !std::same_as<I, std::int64_t>) Status bind(int index, I value) {
    if constexpr (std::is_unsigned_v<I> && sizeof(I) >= sizeof(std::int64_t)) {
      if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return out_of_range_bind(index, value);
    }
    return bind(index, static_cast<std::int64_t>(value));
  }
  template <class T>
  Status bind(int index, const std::optional<T>& value) {
    if (!value) return bind(index, std::nullopt);
    return bind(index, *value);
  }

  // Binds each argument to ?1, ?2, ... in order.
  template <class... A>
  Status bind_all(const A&... args) {
    int index = 0;
    Status result;
    (void)((result = bind(++index, args), result.has_value()) && ...);
    return result;
  }

  // Advances to the next row: true when there is one, false when the statement is done.
  Result<bool> step();
  // Steps to the end, ignoring any rows (statements that change data; pragmas that report).
  Status run();
  // Ready to run again with the same bindings.
  Status reset();

  int column_count() const;
  ColumnType type(int column) const;
  std::string_view column_name(int column) const;
  bool is_null(int column) const { return type(column) == ColumnType::Null; }

  // Columns count from 0.
  Result<std::int64_t> int64(int column) const;
  Result<std::optional<std::int64_t>> opt_int64(int column) const;
  Result<double> real(int column) const;
  Result<std::string> text(int column) const;
  Result<std::optional<std::string>> opt_text(int column) const;
  // An INTEGER column that must fit I.
  template <std::integral I>
  Result<I> integer(int column) const {
    ZAV_TRY(std::int64_t v, int64(column));
    if (!std::in_range<I>(v))
      return fail(
          out_of_range_column(column, v, std::numeric_limits<I>::min(), std::numeric_limits<I>::max()));
    return static_cast<I>(v);
  }
  // INTEGER, non-zero is true.
  Result<bool> flag(int column) const {
    ZAV_TRY(std::int64_t v, int64(column));
    return v != 0;
  }

  // The SQL text as prepared.
  std::string_view sql() const;
  bool valid() const { return stmt_ != nullptr; }

 private:
  friend class Connection;
  friend class StatementCache;
  Statement(sqlite3_stmt* stmt, StatementCache* home) : stmt_(stmt), home_(home) {}
  void release();
  CoreError error(int rc) const;
  CoreError wrong_type(int column, std::string_view expected) const;
  CoreError out_of_range_column(int column, std::int64_t v, std::intmax_t lo, std::uintmax_t hi) const;
  Status out_of_range_bind(int index, std::uint64_t value) const;
  Status check_bind(int rc) const;

  sqlite3_stmt* stmt_ = nullptr;
  StatementCache* home_ = nullptr;  // the cache it returns to, if it came from one
};

// Every remaining row read by `read` (a callable answering Result<T> from the statement on its row);
// the first failing row or step ends it with that error.
template <class F>
auto read_all(Statement& s, F&& read)
    -> Result<std::vector<typename std::invoke_result_t<F&, const Statement&>::value_type>> {
  std::vector<typename std::invoke_result_t<F&, const Statement&>::value_type> out;
  for (;;) {
    ZAV_TRY(bool row, s.step());
    if (!row) return out;
    ZAV_TRY(auto item, read(std::as_const(s)));
    out.push_back(std::move(item));
  }
}

}  // namespace zav::db
