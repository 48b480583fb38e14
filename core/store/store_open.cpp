// Opening the database: the folder, the connection, the pragmas, the schema and its migration.
#include <system_error>

#include "core/db/transaction.hpp"
#include "core/store/detail/schema.hpp"
#include "core/store/store.hpp"

namespace zav {
namespace {

// The tables, the indexes, the migrations and the schema_version row, all or nothing: two processes
// starting on the same file wait for each other instead of both adding a migrated column, and a
// failure half-way leaves the file as it was.
Status apply_schema(db::Connection& db) {
  ZAV_TRY(db::Transaction tx, db::Transaction::begin(db, db::Transaction::Mode::Immediate));
  for (std::string_view sql : detail::kSchema)
    ZAV_TRY_VOID(db.exec(sql));
  for (const detail::AddedColumn& column : detail::kAddedColumns) {
    ZAV_TRY(db::Statement has_column, db.prepare(column.present));
    ZAV_TRY(bool present, has_column.step());
    has_column = db::Statement();
    if (!present) ZAV_TRY_VOID(db.exec(column.add));
  }
  ZAV_TRY_VOID(db.exec(detail::kSchemaVersionRow));
  return tx.commit();
}

}  // namespace

Result<std::shared_ptr<Store>> Store::open(const std::filesystem::path& data_dir) {
  std::error_code ec;
  std::filesystem::create_directories(data_dir, ec);
  if (ec) return fail(CoreError::from_error_code(ec));
  return open_file(data_dir / kDatabaseFileName);
}

Result<std::shared_ptr<Store>> Store::open_file(const std::filesystem::path& file) {
  ZAV_TRY(db::Connection db, db::Connection::open(file, db::OpenOptions{}));
  // Outside any transaction: the journal mode cannot change inside one. The row the first one
  // yields (the mode now in force) is ignored.
  for (std::string_view sql : detail::kConnectionPragmas)
    ZAV_TRY_VOID(db.exec(sql));
  ZAV_TRY_VOID(apply_schema(db));
  std::shared_ptr<Store> store(new Store(std::move(db)));
  // Without it the writing connection checkpoints by itself, as SQLite does by default.
  if (auto c = db::Checkpointer::start(store->db_, file)) store->checkpointer_ = std::move(*c);
  return store;
}

}  // namespace zav
