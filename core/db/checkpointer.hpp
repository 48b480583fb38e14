// Checkpointer: the WAL checkpoints of one writing connection, run on a thread of their own with a
// connection of their own. A checkpoint copies the log back into the file and syncs both, which
// takes milliseconds on a real disk; left to the writer (SQLite's automatic checkpoint, inside a
// commit every 1,000 pages) it stalls every write queued behind that commit. Here the writer's
// commits only note the log's length, and each time it grew by `pages` the thread runs a passive
// checkpoint, which never blocks the writer nor waits for it. The log starts again from its
// beginning only at a commit after a complete checkpoint, which steady writing never leaves time
// for: past kWriterCopiesAfter times `pages` the writer copies the little that is left itself.
//
// The writer must not be used while `start` or the destructor runs (its owner holds it then); the
// destructor gives it its automatic checkpoints back, so closing it still checkpoints what is left.
#pragma once

#include "core/db/connection.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace zav::db {

class Checkpointer {
 public:
  static constexpr int kDefaultPages = 1000;    // SQLite's own threshold
  static constexpr int kWriterCopiesAfter = 4;  // times `pages`

  // Takes over the checkpoints of `writer`, a connection to `file` in WAL mode; an error when the
  // thread's connection cannot be opened (the writer then keeps checkpointing itself).
  static Result<std::unique_ptr<Checkpointer>> start(Connection& writer, const std::filesystem::path& file,
                                                     int pages = kDefaultPages);
  ~Checkpointer();
  Checkpointer(const Checkpointer&) = delete;
  Checkpointer& operator=(const Checkpointer&) = delete;

  // Checkpoints run so far (complete or not), for tests.
  std::uint64_t runs() const;

 private:
  Checkpointer(sqlite3* writer, Connection own, int pages);
  static int on_commit(void* self, sqlite3* db, const char* name, int pages);
  void loop();

  sqlite3* writer_;  // the writer's handle, which stays when its Connection object moves
  Connection own_;
  const int pages_;
  mutable std::mutex m_;
  std::condition_variable wake_;
  int checkpointed_ = 0;  // the log's length when the last checkpoint ran
  bool due_ = false;
  bool stopping_ = false;
  std::uint64_t runs_ = 0;
  std::thread thread_;
};

}  // namespace zav::db
