#include "core/db/detail/sqlite_error.hpp"

#include <sqlite3.h>

namespace zav::db::detail {

CoreError sqlite_error(sqlite3* db, int rc) {
  const char* text = db ? sqlite3_errmsg(db) : nullptr;
  // sqlite3_errmsg answers "not an error" once a later call succeeded; the code's text is then truer.
  if (!text || (rc != SQLITE_OK && sqlite3_errcode(db) == SQLITE_OK)) text = sqlite3_errstr(rc);
  return CoreError::database(text ? text : "unknown database error");
}

}  // namespace zav::db::detail
