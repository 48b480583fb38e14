// `RemoteFs`: the one asynchronous interface through which the back end reaches any folder tree,
// this computer's disk (`LocalFs`) and every kind of site. Callers never ask which backend they
// hold; they branch only on its `features()` (core/fs/fs_features.hpp).
//
// Ownership: a connected backend is held as `std::shared_ptr<RemoteFs>` (the session map, the
// engine's pool and running jobs share it) and lives until the last copy goes. Callers keep that
// pointer alive while an operation runs.
// Threads: a backend is used by several tasks at once; every asynchronous operation may suspend
// and resume on any worker thread. A backend whose protocol allows one request at a time
// serialises its operations itself (behind an async lock, never a std::mutex across co_await).
// The synchronous operations (label, features, is_connected, join_path, parent_path) answer at once, never
// block and never fail.
// Errors, as callers may rely on them:
//   - not found: `stat` answers none. Every other operation fails with CoreError::NotFound or with
//     CoreError::Io of IoKind::NotFound (local disk); test with `is_not_found`.
//   - exists (mkdir of a taken path): CoreError::Io of IoKind::AlreadyExists locally, the
//     server's mapped refusal (often Storage or Permission) on sites; `create_dir_all` copes.
//   - is a folder / not a folder where one is needed: Io IsADirectory / NotADirectory locally, the
//     server's mapped refusal on sites.
//   - cancelled token: CoreError::Cancelled ("operation cancelled"); bytes already written stay.
//   - a failed operation leaves the backend usable unless the connection itself is gone.
// Cancellation: `download` and `upload` watch their token while every read and write waits. Any
// operation may also be abandoned by cancelling the awaiting coroutine (asio cancellation slot);
// it then releases what it holds and has no further effect.
// Sizes: an `Entry.size` of 0 may mean "unknown" on backends without sizes (folders always 0).
#pragma once

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/fs/entry.hpp"
#include "core/fs/fs_features.hpp"
#include "core/fs/tree_limits.hpp"
#include "core/io/byte_stream.hpp"
#include "core/io/exec_output.hpp"
#include "core/io/terminal.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zav {

class CancellationToken;

// A staged file and the name it is to have (`settle`).
struct Placement {
  std::string from;
  std::string to;
  // Only where nothing is: a taken `to` fails with Io AlreadyExists and `from` stays.
  bool where_free = false;
  // Bytes not yet in `from`, held by the upload that staged them (`with_held_writes`): `settle`
  // writes them first (a new file, or the one there cut to nothing), then gives the file `mode`
  // (the umask already taken off) where there is one.
  std::optional<Bytes> contents = std::nullopt;
  std::optional<std::uint32_t> mode = std::nullopt;
  bool operator==(const Placement&) const = default;
};

// What `stat_and_read` answers: the entry as `stat` sees it (none: nothing there) and, for a file
// of at most the limit, its bytes.
struct StatAndBytes {
  std::optional<Entry> entry;
  std::optional<Bytes> bytes;
};

// Largest `preview` the interface answers: a longer request is cut to this many bytes.
inline constexpr std::uint64_t kPreviewLimit = 64ull * 1024 * 1024;

// True for CoreError::NotFound and for an Io error of kind NotFound.
bool is_not_found(const CoreError& e);

class RemoteFs {
 public:
  virtual ~RemoteFs() = default;

  // 1. A short text naming the connection, for logs and messages ("local", "sftp://u@h:22").
  virtual std::string label() const = 0;
  // 2. The folder a session opens in.
  virtual Task<Result<std::string>> home() = 0;
  // 3. The folder's children in the backend's order, never "." or ".."; each `path` is the child's
  //    full path; names and paths are valid UTF-8, a name that was not marked `lossy`
  //    (`make_name_text`, as `stat` does too). Fails when the folder cannot be read (missing, a
  //    file, refused).
  virtual Task<Result<std::vector<Entry>>> list(std::string path) = 0;
  // 4. The entry at the path itself (a link is reported as a link, never followed), or none when
  //    nothing is there. Every other failure (refused access…) is an error, not none.
  virtual Task<Result<std::optional<Entry>>> stat(std::string path) = 0;
  // 5. Creates exactly one folder; the parent may have to exist; a taken path fails.
  virtual Task<Status> mkdir(std::string path) = 0;
  // 6. Removes one file, link or other non-folder entry.
  virtual Task<Status> remove_file(std::string path) = 0;
  // 7. Removes one folder the backend considers empty (trees: `remove_all`).
  virtual Task<Status> remove_dir(std::string path) = 0;
  // 8. Moves or renames one entry. Whether an existing target is replaced: `features().rename_replaces`.
  virtual Task<Status> rename(std::string from, std::string to) = 0;
  // 9. Writes the file's bytes from `offset` to its end into `sink`, in order and in chunks of at
  //    most kChunkSize, flushes the sink and answers the bytes written. An offset at or past the
  //    end writes nothing (the sink is still flushed). A backend that cannot start mid-file refuses
  //    a non-zero offset with its own message. Reports no progress: count in the sink.
  virtual Task<Result<std::uint64_t>> download(std::string path, std::uint64_t offset, ByteSink& sink,
                                               const CancellationToken& cancel) = 0;
  // 10. At most `length` bytes (cut to kPreviewLimit) from `offset`; fewer only when the file ends
  //     first, none past the end. The buffer grows with the data, never sized from `length` up front.
  //     Takes no token: abandon by cancelling the awaiting coroutine.
  virtual Task<Result<Bytes>> preview(std::string path, std::uint64_t offset, std::uint64_t length) = 0;
  // 11. Writes every byte `source` yields into the file and answers the count. Offset 0 creates or
  //     replaces the file. A positive offset continues a partial file: the bytes before it stay,
  //     and an offset beyond the file's real length is refused (never padded with zeros). Backends
  //     with `whole_file_uploads` refuse any positive offset.
  virtual Task<Result<std::uint64_t>> upload(std::string path, std::uint64_t offset, ByteSource& source,
                                             const CancellationToken& cancel) = 0;
  // 12. What this connection can do; the same value for its whole life.
  virtual FsFeatures features() const = 0;
  // 13. False once the connection is known to be gone; the caller then connects again.
  virtual bool is_connected() const = 0;
  // 14. Runs one command on the server. Default: CoreError::Protocol
  //     "this connection cannot run commands; use SFTP".
  virtual Task<Result<ExecOutput>> exec(std::string command);
  // 15. Opens an interactive shell of that size. Default: CoreError::Protocol
  //     "this connection has no terminal; use SFTP".
  virtual Task<Result<TerminalHandle>> open_terminal(std::uint32_t cols, std::uint32_t rows);
  // 16. Sets the entry's permission bits, never through a symbolic link. Default: CoreError::Protocol
  //     "this connection cannot change permissions".
  virtual Task<Status> chmod(std::string path, std::uint32_t mode);
  // 17. Sets owner and/or group (absent: unchanged), never through a symbolic link. Default:
  //     CoreError::Protocol "this connection cannot change owners".
  virtual Task<Status> chown(std::string path, std::optional<std::uint32_t> uid,
                             std::optional<std::uint32_t> gid);
  // 18. Ends the connection politely; later operations fail with the backend's own error.
  //     Default: does nothing and succeeds (the backend stays usable), any number of times.
  virtual Task<Status> close();
  // 19. The path of `name` inside `folder`. Default: folder + name when folder is non-empty and ends
  //     with "/", else folder + "/" + name; the name is appended unchanged.
  virtual std::string join_path(std::string_view folder, std::string_view name) const;
  // 20. The folder holding the path. Default: trailing "/" dropped, then the text before the last
  //     "/" when that lies after the first character, else "/".
  virtual std::string parent_path(std::string_view path) const;
  // 21. Makes sure the folder and its missing ancestors exist (outermost first). "" and "/" succeed
  //     at once; something other than a folder in the way fails with CoreError::Path
  //     "{} exists and is not a directory"; a folder made meanwhile by someone else is success.
  virtual Task<Status> create_dir_all(std::string path);
  // 22. Moves the file `from` to `to`, replacing a file there in one step (never a moment without
  //     either), where `features().atomic_replace`. Default: CoreError::Protocol "this connection cannot
  //     replace a file in one step".
  virtual Task<Status> replace(std::string from, std::string to);
  // 23. Removes the entry and, for a folder (kind Dir only), everything below it, depth first in
  //     listing order; links are removed, never followed; nothing there is success. Stops at the
  //     first failure, leaving the rest in place. Descends only into listed children that lie
  //     directly inside the folder, at most kTreeDepthLimit levels (CoreError::Path otherwise).
  virtual Task<Status> remove_all(std::string path);
  // 24. Where `features().batched_sync`: the same backend, except that an upload answers before its
  //     bytes are flushed to stable storage; `settle` makes them durable. Default: null.
  virtual std::shared_ptr<RemoteFs> with_deferred_sync();
  // 25. Puts staged files in place durably, a batch at once: every `from` flushed to stable storage
  //     (several side by side), then each renamed onto its `to` (a file there replaced in one step),
  //     (or, with `where_free`, only where nothing is), then each folder that gained a name flushed
  //     once. A file whose flush failed is never renamed
  //     (its name would survive a crash before its bytes). One Status per placement, in order; a
  //     failed one leaves its `from` as it was. Once begun it runs to its end, even when the awaiting
  //     coroutine is abandoned. Default: CoreError::Protocol "this connection cannot settle files in
  //     batches" for each.
  virtual Task<std::vector<Status>> settle(std::vector<Placement> batch);
  // 26. `upload(staging, 0, source)` and then `rename(staging, path)` in one call, answering the bytes
  //     written; a backend may send the rename right behind the data. On failure nothing this call
  //     wrote stays under `path` (written bytes may stay under `staging`); a refused rename leaves
  //     every byte under `staging`. Default: the two calls in turn.
  virtual Task<Result<std::uint64_t>> upload_and_rename(std::string staging, std::string path,
                                                        ByteSource& source, const CancellationToken& cancel);
  // 27. Where `features().refusing_rename`: the same backend, except that its `rename` (and
  //     `upload_and_rename`) refuses a taken target in one step with Io AlreadyExists, so its
  //     `features().rename_replaces` is false; `replace` still replaces. Default: null.
  virtual std::shared_ptr<RemoteFs> with_refusing_rename();
  // 28. The same backend, except that an upload that ends well gives the file the permission bits
  //     `mode` less this process's umask (as open(2) gives a new file) before it closes it, a
  //     continued file too; one that fails or is cancelled leaves the mode as it was. Null where
  //     the backend cannot (the caller then uses `chmod`). Default: null.
  virtual std::shared_ptr<RemoteFs> with_upload_mode(std::uint32_t mode);
  // 29. Where `features().batched_sync`: the same backend with uploads deferred as through
  //     `with_deferred_sync`, except that an upload at offset 0 whose source ends within a size of
  //     the backend's choosing (at most one chunk) writes nothing: this object holds the bytes and answers
  //     their count, and `placement_of` hands them to `settle`, which writes them (until then nothing is at
  //     the path; a cancelled placement drops them). Default: null.
  virtual std::shared_ptr<RemoteFs> with_held_writes();
  // 30. How `settle` is to put a file staged through this object in place, with any bytes held for
  //     it (held no more from then on). Default: the two names alone.
  virtual Placement placement_of(std::string staged, std::string target);
  // 31. `stat`, and where the entry is a file of at most `limit` bytes its bytes from 0 to its end
  //     as `download` gives them (more may show when it grew meanwhile: at most `limit` + 1, so a
  //     caller comparing sizes sees it). Default: `stat`, then `download` into memory.
  virtual Task<Result<StatAndBytes>> stat_and_read(std::string path, std::uint64_t limit,
                                                   const CancellationToken& cancel);
  // 32. `stat` for a caller that saw no folder at `path` (its folder's listing showed none): the
  //     file there, or none. A backend whose folders are key prefixes (`folders_are_prefixes`)
  //     skips its look for a prefix, as a file key may stand beside one. Default: `stat`.
  virtual Task<Result<std::optional<Entry>>> stat_file(std::string path);
  // 33. Where `features().refusing_upload`: the same backend, except that its `upload` at offset 0
  //     fails with Io AlreadyExists, writing nothing, where a file (or folder) stands at the path.
  //     In one step where the server is known to honour that condition, else after a look of its
  //     own (no worse than the caller's look before a plain upload). Default: null.
  virtual std::shared_ptr<RemoteFs> with_refusing_upload();
  // 34. `stat` (or with `saw_no_folder`, `stat_file`) for a caller that writes a file at or beside
  //     `path` next, unless the answer stops it: the backend may make that write ready in the same
  //     round trip, and gives up on its own what no write used. Default: `stat` or `stat_file`.
  virtual Task<Result<std::optional<Entry>>> stat_before_write(std::string path, bool saw_no_folder);
};

using RemoteFsPtr = std::shared_ptr<RemoteFs>;

}  // namespace zav
