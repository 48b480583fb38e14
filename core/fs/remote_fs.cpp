// The default bodies of `RemoteFs`: the refusals, `upload_and_rename`, `close`, the "/" path rules. The
// tree operations live in tree_ops.cpp.
#include "core/fs/remote_fs.hpp"

#include "core/io/memory_stream.hpp"
#include "core/paths.hpp"

namespace zav {

// The Io sub-kind is read only once the outer kind is known to be Io. An Io error of another kind,
// such as a refused access, does not count as absence.
bool is_not_found(const CoreError& e) {
  return e.is(CoreError::Kind::NotFound) || (e.is(CoreError::Kind::Io) && e.io.kind == IoKind::NotFound);
}

Task<Result<ExecOutput>> RemoteFs::exec(std::string) {
  co_return fail(CoreError::protocol("this connection cannot run commands; use SFTP"));
}

Task<Result<TerminalHandle>> RemoteFs::open_terminal(std::uint32_t, std::uint32_t) {
  co_return fail(CoreError::protocol("this connection has no terminal; use SFTP"));
}

Task<Status> RemoteFs::chmod(std::string, std::uint32_t) {
  co_return fail(CoreError::protocol("this connection cannot change permissions"));
}

Task<Status> RemoteFs::chown(std::string, std::optional<std::uint32_t>, std::optional<std::uint32_t>) {
  co_return fail(CoreError::protocol("this connection cannot change owners"));
}

Task<Status> RemoteFs::replace(std::string, std::string) {
  co_return fail(CoreError::protocol("this connection cannot replace a file in one step"));
}

// Null is an answer, not an error: the caller must test the pointer before using it and otherwise
// keep working through this object.
std::shared_ptr<RemoteFs> RemoteFs::with_deferred_sync() {
  return nullptr;
}

std::shared_ptr<RemoteFs> RemoteFs::with_refusing_rename() {
  return nullptr;
}

std::shared_ptr<RemoteFs> RemoteFs::with_refusing_upload() {
  return nullptr;
}

std::shared_ptr<RemoteFs> RemoteFs::with_upload_mode(std::uint32_t) {
  return nullptr;
}

std::shared_ptr<RemoteFs> RemoteFs::with_held_writes() {
  return nullptr;
}

Task<Result<StatAndBytes>> RemoteFs::stat_and_read(std::string path, std::uint64_t limit,
                                                   const CancellationToken& cancel) {
  StatAndBytes out;
  // The path is copied here because download still needs it below.
  ZAV_CO_TRY(out.entry, co_await stat(path));
  // Leaving here keeps bytes absent, which differs from present but empty: a file of size 0 passes
  // this test and is still downloaded.
  if (!out.entry || out.entry->kind != EntryKind::File || out.entry->size > limit) co_return out;
  // The extra byte makes growth visible: with limit 100, a file that stat saw at 100 bytes and
  // that has grown since can show 101.
  BufferSink into(static_cast<std::size_t>(limit) + 1);
  auto read = co_await download(std::move(path), 0, into, cancel);
  // A download error with an overflowed sink means the file outgrew the buffer, so the bytes
  // collected so far are still answered.
  if (!read && !into.overflowed()) co_return fail(std::move(read.error()));
  out.bytes = std::move(into.bytes());
  co_return out;
}

Task<Result<std::optional<Entry>>> RemoteFs::stat_file(std::string path) {
  co_return co_await stat(std::move(path));
}

Task<Result<std::optional<Entry>>> RemoteFs::stat_before_write(std::string path, bool saw_no_folder) {
  if (saw_no_folder) co_return co_await stat_file(std::move(path));
  co_return co_await stat(std::move(path));
}

Placement RemoteFs::placement_of(std::string staged, std::string target) {
  // where_free stays false and contents and mode stay empty, so settle has nothing to write before
  // it moves the file.
  return Placement{std::move(staged), std::move(target)};
}

Task<std::vector<Status>> RemoteFs::settle(std::vector<Placement> batch) {
  // One failure per placement keeps results aligned with the batch by index; an empty batch gives
  // an empty vector.
  co_return std::vector<Status>(batch.size(),
                                fail(CoreError::protocol("this connection cannot settle files in batches")));
}

Task<Result<std::uint64_t>> RemoteFs::upload_and_rename(std::string staging, std::string path,
                                                        ByteSource& source, const CancellationToken& cancel) {
  // A failed upload returns here, before the rename, so the target name is left alone. staging is
  // copied because the rename needs it again.
  ZAV_CO_TRY(const std::uint64_t written, co_await upload(staging, 0, source, cancel));
  ZAV_CO_TRY_VOID(co_await rename(std::move(staging), std::move(path)));
  co_return written;
}

Task<Status> RemoteFs::close() {
  co_return Status{};
}

std::string RemoteFs::join_path(std::string_view folder, std::string_view name) const {
  std::string out(folder);
  // An empty folder counts as the root: "" and "/" both give "/a" for the name "a", while "/d"
  // gives "/d/a".
  if (out.empty() || out.back() != '/') out.push_back('/');
  out.append(name);
  return out;
}

std::string RemoteFs::parent_path(std::string_view path) const {
  return remote_parent(path);
}

}  // namespace zav
