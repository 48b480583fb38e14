// The one place where SQLite's failures become CoreError::Database, carrying SQLite's own text.
#pragma once

#include "core/error.hpp"

struct sqlite3;

namespace zav::db::detail {

// The connection's current error message (sqlite3_errmsg), or the text of `rc` when there is no
// connection or its message says nothing more.
CoreError sqlite_error(sqlite3* db, int rc);

}  // namespace zav::db::detail
