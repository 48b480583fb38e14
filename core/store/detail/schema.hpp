// The database schema and its migrations, as SQL texts. Every statement is safe to repeat
// ("IF NOT EXISTS", a column added only when missing), so the whole sequence runs at every start.
#pragma once

#include <array>
#include <string_view>

namespace zav::detail {

// Run outside any transaction: the journal mode cannot change inside one.
// With WAL, NORMAL syncs at checkpoints instead of at every commit: a commit still survives the
// program being killed, and the queue writes a row per state change, so a sync each would cap a
// folder of small files at a few hundred files per second.
inline constexpr std::array<std::string_view, 3> kConnectionPragmas = {
    "PRAGMA journal_mode = WAL;",
    "PRAGMA synchronous = NORMAL;",
    "PRAGMA foreign_keys = ON;",
};

// The tables and indexes, in order; `transfer_jobs` without its migrated columns.
inline constexpr std::array<std::string_view, 11> kSchema = {
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS profiles (id TEXT PRIMARY KEY, name TEXT NOT NULL, data TEXT NOT NULL, "
    "created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS transfer_jobs (id TEXT PRIMARY KEY, parent_id TEXT, "
    "profile_id TEXT NOT NULL, direction TEXT NOT NULL, local_path TEXT NOT NULL, remote_path TEXT NOT NULL, "
    "is_dir INTEGER NOT NULL, state TEXT NOT NULL, bytes_total INTEGER, "
    "bytes_done INTEGER NOT NULL DEFAULT 0, priority INTEGER NOT NULL DEFAULT 0, "
    "conflict_policy TEXT NOT NULL, verify INTEGER NOT NULL, attempts INTEGER NOT NULL DEFAULT 0, "
    "max_attempts INTEGER NOT NULL, next_attempt_at INTEGER, error TEXT, error_code TEXT, conflict TEXT, "
    "digest TEXT, created_at INTEGER NOT NULL, updated_at INTEGER NOT NULL, started_at INTEGER, "
    "finished_at INTEGER, version INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX IF NOT EXISTS idx_jobs_state ON transfer_jobs(state, priority DESC, created_at)",
    "CREATE INDEX IF NOT EXISTS idx_jobs_parent ON transfer_jobs(parent_id)",
    "CREATE TABLE IF NOT EXISTS known_hosts (host TEXT NOT NULL, port INTEGER NOT NULL, "
    "algorithm TEXT NOT NULL, fingerprint TEXT NOT NULL, added_at INTEGER NOT NULL, PRIMARY KEY (host, port, "
    "algorithm))",
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS history (id INTEGER PRIMARY KEY AUTOINCREMENT, finished_at INTEGER NOT NULL, "
    "direction TEXT NOT NULL, site TEXT NOT NULL, dest_site TEXT, source TEXT NOT NULL, "
    "destination TEXT NOT NULL, bytes INTEGER NOT NULL, seconds REAL NOT NULL, result TEXT NOT NULL, "
    "error TEXT, digest TEXT)",
    "CREATE INDEX IF NOT EXISTS idx_history_time ON history(finished_at DESC)",
    "CREATE TABLE IF NOT EXISTS schedules (id TEXT PRIMARY KEY, data TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS profile_tombstones (id TEXT PRIMARY KEY, deleted_at INTEGER NOT NULL)",
};

// A column added to a table of an older file: the query yields a row when it is there already.
// Rows written before the column get null in it.
struct AddedColumn {
  std::string_view present;
  std::string_view add;
};

// In the order the columns were added, which is their order at the end of `transfer_jobs`.
inline constexpr std::array<AddedColumn, 2> kAddedColumns = {{
    {"SELECT 1 FROM pragma_table_info('transfer_jobs') WHERE name = 'dest_profile_id'",
     "ALTER TABLE transfer_jobs ADD COLUMN dest_profile_id TEXT"},
    {"SELECT 1 FROM pragma_table_info('transfer_jobs') WHERE name = 'source_modified'",
     "ALTER TABLE transfer_jobs ADD COLUMN source_modified INTEGER"},
}};
inline constexpr std::string_view kSchemaVersionRow =
    "INSERT OR IGNORE INTO meta(key, value) VALUES ('schema_version', '1')";

}  // namespace zav::detail
