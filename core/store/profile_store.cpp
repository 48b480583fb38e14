// Store operations on `profiles` and `profile_tombstones`: saved sites and the record of their
// deletion for the site-list synchronisation.
#include "core/json/store_records.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/store/store.hpp"

namespace zav {
namespace {

constexpr std::string_view kLogTarget = "zav_core::store";

// ?4 fills both times of a new row, but the update leaves created_at alone: a site saved at 100
// and again at 200 keeps created_at 100 and gets updated_at 200.
constexpr std::string_view kSaveSql =
    "INSERT INTO profiles(id, name, data, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)\n"
    "             ON CONFLICT(id) DO UPDATE SET name = excluded.name, data = excluded.data, updated_at = "
    "excluded.updated_at";
constexpr std::string_view kDropTombstoneSql = "DELETE FROM profile_tombstones WHERE id = ?1";
// The later deletion wins: with 200 recorded, deleting again at 150 leaves 200.
constexpr std::string_view kTombstoneSql =
    "INSERT INTO profile_tombstones(id, deleted_at) VALUES (?1, ?2) ON CONFLICT(id) DO UPDATE SET deleted_at "
    "= "
    "MAX(deleted_at, excluded.deleted_at)";

// A stored site's text as a Profile; the reader's message (with its position) as a database error.
Result<Profile> profile_from_row_text(std::string_view data) {
  auto p = json::read<Profile>(data);
  if (!p) return fail(CoreError::database(std::move(p.error().detail)));
  return std::move(*p);
}

}  // namespace

Result<Profile> Store::get_profile(std::string_view id) {
  // A failure here ends the call before any lookup. seen_profile does not take this step itself.
  ZAV_TRY_VOID(follow_outside());
  ZAV_TRY(std::shared_ptr<const Profile> site, seen_profile(id));
  // Copies the record, so the caller can change its own without touching the shared one.
  return *site;
}

// Looks in the kept copies first, then in the database, and keeps what it found. The cache lock
// and the store's lock are taken one after the other, never nested, so a hit does not wait for a
// running statement.
Result<std::shared_ptr<const Profile>> Store::seen_profile(std::string_view id) {
  std::uint64_t generation = 0;
  {
    std::lock_guard lock(cache_mutex_);
    if (auto it = profile_copies_.find(id); it != profile_copies_.end()) {
      // A null entry means the site is known to be absent, which differs from having no entry.
      if (!it->second) return fail(CoreError::not_found(fmt::format("profile {}", id)));
      return it->second;
    }
    // Noted before the database is read. If it has moved by the time the result is ready, say from
    // 7 to 8, the result is still returned but not kept, because it may be older than the change
    // that moved it.
    generation = cache_generation_;
  }
  std::optional<std::string> data;
  {
    std::lock_guard lock(mutex_);
    ZAV_TRY(db::Statement s, db_.cached("SELECT data FROM profiles WHERE id = ?1"));
    ZAV_TRY_VOID(s.bind(1, id));
    ZAV_TRY(bool row, s.step());
    if (row) {
      ZAV_TRY(data, s.text(0));
    }
  }
  if (!data) {
    // Remembered as absent too: the jobs of a site deleted meanwhile each look it up (the
    // connection key, the history row), and each look would wait for the store's lock.
    std::lock_guard lock(cache_mutex_);
    if (generation == cache_generation_) profile_copies_.insert_or_assign(std::string(id), nullptr);
    return fail(CoreError::not_found(fmt::format("profile {}", id)));
  }
  // A text that does not parse returns here and is not remembered, so the next call reads the row
  // again.
  ZAV_TRY(Profile read, profile_from_row_text(*data));
  auto site = std::make_shared<const Profile>(std::move(read));
  std::lock_guard lock(cache_mutex_);
  if (generation == cache_generation_) profile_copies_.insert_or_assign(std::string(id), site);
  return site;
}

Status Store::save_profile(const Profile& profile, std::int64_t updated_at) {
  // Checked before anything is locked or written: an invalid site leaves the row, the tombstone
  // and the kept copy as they were.
  ZAV_TRY_VOID(validate_profile(profile));
  const std::string data = json::write(profile);
  Status written;
  {
    std::lock_guard lock(mutex_);
    // The lambda catches the early returns of ZAV_TRY, so a failing step leaves only the lambda
    // and the kept copy is still dropped below. That matters because the row may already have
    // changed when a later step fails.
    written = [&]() -> Status {
      ZAV_TRY(db::Statement save, db_.cached(kSaveSql));
      ZAV_TRY_VOID(save.bind_all(profile.id, profile.name, data, updated_at));
      ZAV_TRY_VOID(save.run());
      // A saved site no longer counts as deleted, so its tombstone goes.
      ZAV_TRY(db::Statement drop, db_.cached(kDropTombstoneSql));
      ZAV_TRY_VOID(drop.bind(1, profile.id));
      return drop.run();
    }();
  }
  // Comes after the write: dropped earlier, the copy could be filled again from the old row by a
  // reader in between.
  drop_cached_profile(profile.id);
  return written;
}

Result<std::vector<Profile>> Store::list_profiles() {
  struct Row {
    std::string id, data;
  };
  std::vector<Row> rows;
  {
    std::lock_guard lock(mutex_);
    // NOCASE folds only the ASCII letters: "alpha" sorts before "Beta", but accented letters are
    // not matched across case.
    ZAV_TRY(db::Statement s, db_.cached("SELECT id, data FROM profiles ORDER BY name COLLATE NOCASE"));
    ZAV_TRY(rows, db::read_all(s, [](const db::Statement& row) -> Result<Row> {
              ZAV_TRY(std::string id, row.text(0));
              ZAV_TRY(std::string data, row.text(1));
              return Row{std::move(id), std::move(data)};
            }));
  }
  // Read outside the lock; one unreadable site costs only itself, not the whole site list.
  std::vector<Profile> out;
  out.reserve(rows.size());
  for (const Row& r : rows) {
    auto p = profile_from_row_text(r.data);
    if (p)
      out.push_back(std::move(*p));
    else
      ZAV_LOG_WARN(kLogTarget, "profiles: skipping unreadable site {}: {}", r.id, p.error().detail);
  }
  return out;
}

Status Store::delete_profile(std::string_view id) {
  return delete_profile_at(id, unix_now());
}

// The tombstone is written even if no such site was stored, with the time the caller gives.
Status Store::delete_profile_at(std::string_view id, std::int64_t time) {
  Status written;
  {
    std::lock_guard lock(mutex_);
    written = [&]() -> Status {
      ZAV_TRY(db::Statement del, db_.cached("DELETE FROM profiles WHERE id = ?1"));
      ZAV_TRY_VOID(del.bind(1, id));
      ZAV_TRY_VOID(del.run());
      ZAV_TRY(db::Statement tomb, db_.cached(kTombstoneSql));
      ZAV_TRY_VOID(tomb.bind_all(id, time));
      return tomb.run();
    }();
  }
  // As in save_profile, dropped after the write and whether or not it succeeded.
  drop_cached_profile(id);
  return written;
}

Result<std::vector<std::pair<Profile, std::int64_t>>> Store::list_profiles_with_times() {
  struct Row {
    std::string data;
    std::int64_t updated_at = 0;
  };
  std::vector<Row> rows;
  {
    std::lock_guard lock(mutex_);
    ZAV_TRY(db::Statement s, db_.cached("SELECT data, updated_at FROM profiles ORDER BY id"));
    ZAV_TRY(rows, db::read_all(s, [](const db::Statement& row) -> Result<Row> {
              ZAV_TRY(std::string data, row.text(0));
              ZAV_TRY(std::int64_t at, row.int64(1));
              return Row{std::move(data), at};
            }));
  }
  std::vector<std::pair<Profile, std::int64_t>> out;
  out.reserve(rows.size());
  for (const Row& r : rows) {
    // Unlike list_profiles, one unreadable site fails the whole call here instead of being
    // skipped.
    ZAV_TRY(Profile p, profile_from_row_text(r.data));
    out.emplace_back(std::move(p), r.updated_at);
  }
  return out;
}

Result<std::vector<Tombstone>> Store::list_tombstones() {
  std::lock_guard lock(mutex_);
  // No ORDER BY, so callers cannot count on any order.
  ZAV_TRY(db::Statement s, db_.cached("SELECT id, deleted_at FROM profile_tombstones"));
  return db::read_all(s, [](const db::Statement& row) -> Result<Tombstone> {
    Tombstone t;
    ZAV_TRY(t.id, row.text(0));
    ZAV_TRY(t.deleted_at, row.int64(1));
    return t;
  });
}

}  // namespace zav
