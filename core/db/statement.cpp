/*
 * Wraps one prepared SQLite statement: values go in through the bind functions, step moves to a
 * row, and the typed readers check a column's storage class before they convert it. Failed bind,
 * step and reset calls meet in error, which asks the statement's own database handle for the
 * details. A handle has one owner at a time, and release decides whether it goes back to a cache
 * or is finalized. Columns describe the current row, so read them only after step has answered
 * true.
 */
#include "core/db/statement.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

#include "core/db/detail/sqlite_error.hpp"
#include "core/db/statement_cache.hpp"
#include "core/text/utf8.hpp"

namespace zav::db {

std::string_view to_text(ColumnType t) {
  switch (t) {
    case ColumnType::Integer:
      return "integer";
    case ColumnType::Real:
      return "real";
    case ColumnType::Text:
      return "text";
    case ColumnType::Blob:
      return "blob";
    case ColumnType::Null:
      // Leaves the switch for the last return, which also answers for a value outside the
      // enumerators.
      break;
  }
  return "null";
}

// The source is emptied so that its destructor finds nothing to release; otherwise the same handle
// would be given back twice.
Statement::Statement(Statement&& other) noexcept : stmt_(other.stmt_), home_(other.home_) {
  other.stmt_ = nullptr;
  other.home_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The old handle goes first: overwriting stmt_ would lose the only pointer this object has to
    // it.
    release();
    stmt_ = other.stmt_;
    home_ = other.home_;
    other.stmt_ = nullptr;
    other.home_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  release();
}

void Statement::release() {
  if (!stmt_) return;
  if (home_)
    home_->give_back(stmt_);
  else
    sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  home_ = nullptr;
}

// sqlite3_db_handle needs a real statement, so an empty one passes a null database and leaves only
// the code to report.
CoreError Statement::error(int rc) const {
  return detail::sqlite_error(stmt_ ? sqlite3_db_handle(stmt_) : nullptr, rc);
}

Status Statement::check_bind(int rc) const {
  if (rc == SQLITE_OK) return {};
  return fail(error(rc));
}

Status Statement::bind(int index, std::int64_t value) {
  return check_bind(sqlite3_bind_int64(stmt_, index, value));
}

Status Statement::bind(int index, double value) {
  return check_bind(sqlite3_bind_double(stmt_, index, value));
}

Status Statement::bind(int index, std::string_view text) {
  // A non-null pointer even for the empty text, so it binds as '' and not as NULL.
  const char* data = text.data() ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes before the call returns, so the caller's text may
  // go away at once. The length is explicit because a string_view need not end in a zero byte.
  return check_bind(sqlite3_bind_text64(stmt_, index, data, static_cast<sqlite3_uint64>(text.size()),
                                        SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind_borrowed(int index, std::string_view text) {
  // The literal lives as long as the program, so the fallback also meets the promise SQLITE_STATIC
  // makes.
  const char* data = text.data() ? text.data() : "";
  return check_bind(sqlite3_bind_text64(stmt_, index, data, static_cast<sqlite3_uint64>(text.size()),
                                        SQLITE_STATIC, SQLITE_UTF8));
}

Status Statement::bind(int index, std::nullopt_t) {
  return check_bind(sqlite3_bind_null(stmt_, index));
}

// Reached from the integer template in the header; the smallest value refused is
// 9223372036854775808, one above the signed maximum.
Status Statement::out_of_range_bind(int index, std::uint64_t value) const {
  return fail(CoreError::database(
      fmt::format("value {} for parameter ?{} does not fit a signed 64-bit integer", value, index)));
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return fail(error(rc));
}

Status Statement::run() {
  for (;;) {
    ZAV_TRY(bool row, step());
    if (!row) return {};
  }
}

Status Statement::reset() {
  int rc = sqlite3_reset(stmt_);
  // sqlite3_reset repeats the error of the last failed step, so a failure here may describe that
  // step and not the reset.
  if (rc != SQLITE_OK) return fail(error(rc));
  return {};
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

ColumnType Statement::type(int column) const {
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Real;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

// The view points into memory SQLite owns, so copy the name if it must outlive the statement.
std::string_view Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name ? name : "";
}

std::string_view Statement::sql() const {
  const char* s = stmt_ ? sqlite3_sql(stmt_) : nullptr;
  return s ? s : "";
}

CoreError Statement::wrong_type(int column, std::string_view expected) const {
  return CoreError::database(fmt::format("column {} ({}) holds {} where {} was expected", column,
                                         column_name(column), to_text(type(column)), expected));
}

// The bounds have different types so that both ends of any integer type fit: 300 read as
// std::uint8_t reports "outside 0..255".
CoreError Statement::out_of_range_column(int column, std::int64_t v, std::intmax_t lo,
                                         std::uintmax_t hi) const {
  return CoreError::database(
      fmt::format("column {} ({}) holds {}, outside {}..{}", column, column_name(column), v, lo, hi));
}

Result<std::int64_t> Statement::int64(int column) const {
  if (type(column) != ColumnType::Integer) return fail(wrong_type(column, "an integer"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, column));
}

Result<std::optional<std::int64_t>> Statement::opt_int64(int column) const {
  // NULL is tested first, because int64 would report it as a wrong type.
  if (is_null(column)) return std::optional<std::int64_t>();
  ZAV_TRY(std::int64_t v, int64(column));
  return std::optional<std::int64_t>(v);
}

Result<double> Statement::real(int column) const {
  ColumnType t = type(column);
  // An INTEGER is accepted and converted by SQLite, so 3 reads as 3.0; beyond 2^53 in magnitude
  // the result may be rounded.
  if (t != ColumnType::Real && t != ColumnType::Integer) return fail(wrong_type(column, "a number"));
  return sqlite3_column_double(stmt_, column);
}

Result<std::string> Statement::text(int column) const {
  if (type(column) != ColumnType::Text) return fail(wrong_type(column, "text"));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // The byte count is asked after the text, so it measures the UTF-8 form just fetched. Passing it
  // keeps zero bytes inside the text.
  std::string out(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  if (!text::is_valid_utf8(out))
    return fail(CoreError::database(
        fmt::format("column {} ({}) holds text that is not valid UTF-8", column, column_name(column))));
  return out;
}

Result<std::optional<std::string>> Statement::opt_text(int column) const {
  if (is_null(column)) return std::optional<std::string>();
  ZAV_TRY(std::string v, text(column));
  return std::optional<std::string>(std::move(v));
}

}  // namespace zav::db
