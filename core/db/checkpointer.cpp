#include "core/db/checkpointer.hpp"

#include <sqlite3.h>

#include <fmt/format.h>

namespace zav::db {

Result<std::unique_ptr<Checkpointer>> Checkpointer::start(Connection& writer,
                                                          const std::filesystem::path& file, int pages) {
  ZAV_TRY(Connection own, Connection::open(file));
  // A connection finds the log only once it has read the file: this read does, and tells the mode.
  {
    ZAV_TRY(Statement mode, own.prepare("PRAGMA journal_mode"));
    ZAV_TRY(const bool row, mode.step());
    ZAV_TRY(const std::string name, row ? mode.text(0) : Result<std::string>(std::string()));
    if (name != "wal") return fail(CoreError::invalid(fmt::format("{} is not in WAL mode", file.string())));
  }
  std::unique_ptr<Checkpointer> c(new Checkpointer(writer.handle(), std::move(own), pages));
  // Replaces SQLite's automatic checkpoint, which is itself this hook.
  sqlite3_wal_hook(c->writer_, &Checkpointer::on_commit, c.get());
  return c;
}

Checkpointer::Checkpointer(sqlite3* writer, Connection own, int pages)
    : writer_(writer), own_(std::move(own)), pages_(pages), thread_([this] { loop(); }) {}

Checkpointer::~Checkpointer() {
  // The hook first: no commit may reach this object once it is going.
  sqlite3_wal_autocheckpoint(writer_, kDefaultPages);
  {
    std::lock_guard lock(m_);
    stopping_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

std::uint64_t Checkpointer::runs() const {
  std::lock_guard lock(m_);
  return runs_;
}

int Checkpointer::on_commit(void* self, sqlite3* db, const char* name, int pages) {
  auto* c = static_cast<Checkpointer*>(self);
  if (pages < c->pages_) return SQLITE_OK;
  // Under steady writing the log never ends empty (commits go on while the thread copies), so it
  // would only grow: past kWriterCopiesAfter times `pages` the writer copies the rest itself, right
  // after its commit (a short stall: the thread copied and synced most of it), and its next commit
  // writes the log from its beginning. A checkpoint of the thread's under way makes this one give
  // up at once; a later commit tries again.
  if (pages >= kWriterCopiesAfter * c->pages_) {
    (void)sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
  }
  bool wake = false;
  {
    std::lock_guard lock(c->m_);
    // Due once the log grew by `pages` since the last checkpoint began (it started again from its
    // beginning when it is shorter now): commits go on meanwhile, so the log rarely ends empty.
    const bool grown = pages < c->checkpointed_ || pages - c->checkpointed_ >= c->pages_;
    wake = grown && !c->due_;
    if (grown) c->due_ = true;
  }
  if (wake) c->wake_.notify_one();
  return SQLITE_OK;
}

void Checkpointer::loop() {
  std::unique_lock lock(m_);
  for (;;) {
    wake_.wait(lock, [this] { return due_ || stopping_; });
    if (stopping_) return;
    due_ = false;
    lock.unlock();
    // Passive: copies what no reader still needs and never waits for a lock.
    int log = 0;
    int copied = 0;
    (void)sqlite3_wal_checkpoint_v2(own_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &copied);
    lock.lock();
    ++runs_;
    checkpointed_ = log;
  }
}

}  // namespace zav::db
