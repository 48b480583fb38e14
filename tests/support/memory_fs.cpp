/*
 * Simulates a remote file system in an ordered map from normalized path to node, with failures and
 * pauses that a test can inject. Operations on the tree first pass through enter(), which records
 * the call and may return an injected error, and then work on the map under mu_. Transfers run
 * through copy_stream between a source and a sink, and FileSink takes the lock anew for each
 * chunk, so the tree can change while a transfer is suspended. Test callbacks are copied under the
 * lock and run after it is released.
 */
#include "tests/support/memory_fs.hpp"

#include "core/async/cancel.hpp"
#include "core/async/with_cancel.hpp"
#include "core/fs/copy.hpp"
#include "core/io/memory_stream.hpp"
#include "core/paths.hpp"
#include "tests/support/forwarding_fs.hpp"

#include <array>
#include <atomic>

#include <fmt/format.h>

namespace zav::test {

namespace {

// Indexed by the numeric value of FsOp, so the order here must match the enum's.
constexpr std::array<std::string_view, 22> kOpNames = {
    "label",        "home",        "list",           "stat",       "mkdir",  "remove_file",
    "remove_dir",   "rename",      "download",       "preview",    "upload", "features",
    "is_connected", "exec",        "open_terminal",  "chmod",      "chown",  "close",
    "join_path",    "parent_path", "create_dir_all", "remove_all",
};

// A path that cannot be normalized is used as it stands, so callers have no error to handle.
std::string norm(std::string_view path) {
  auto n = normalize_remote_path(path);
  return n ? *n : std::string(path);
}

CoreError io(IoKind kind, std::string_view what, std::string_view path) {
  return CoreError::io_error({kind, fmt::format("{}: {}", what, path)});
}

}  // namespace

std::string_view fs_op_name(FsOp op) {
  return kOpNames[static_cast<std::size_t>(op)];
}

// Holds transfers after their first chunk until released; a CancellationToken serves as the event.
class MemoryFs::Gate {
 public:
  CancellationToken open;
  // Atomic because transfers change it without holding mu_, while held() reads it.
  std::atomic<int> waiting{0};
};

// Writes into one file of the tree as the bytes arrive (in place), or collects them and stores the
// whole file at flush (whole-file uploads). Fails after a set number of bytes when told to.
class MemoryFs::FileSink final : public ByteSink {
 public:
  // `offset` sets only where the first byte lands. The failure limit counts the bytes of this
  // transfer: with a limit of 10, an upload continued at 100 stops at 110.
  FileSink(MemoryFs& fs, std::string path, std::uint64_t offset,
           std::optional<std::pair<std::uint64_t, CoreError>> fail)
      : fs_(fs), path_(std::move(path)), pos_(offset), fail_(std::move(fail)) {}
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    // The chunk that crosses the limit is cut short, and the error comes with the next write. With
    // a limit of 10 and chunks of 8, the first write takes 8, the second takes 2 and the third
    // fails. An upload of exactly 10 bytes succeeds.
    if (fail_ && written_ + data.size() > fail_->first) {
      std::size_t n = static_cast<std::size_t>(fail_->first - written_);
      if (n == 0) co_return fail(fail_->second);
      data = data.first(n);
    }
    std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    if (fs_.options_.uploads_whole_files) {
      pending_.append(text);
    } else {
      std::lock_guard lock(fs_.mu_);
      // Looked up for every chunk, because the file may have been removed or renamed since the
      // last one.
      auto it = fs_.nodes_.find(path_);
      if (it == fs_.nodes_.end() || it->second.kind != EntryKind::File)
        co_return fail(io(IoKind::NotFound, "file vanished during the upload", path_));
      std::string& content = it->second.data;
      // Grows the file first, since replace() needs pos_ to lie within the string. If the file was
      // shortened meanwhile, the gap is filled with zero bytes.
      if (content.size() < pos_ + text.size()) content.resize(pos_ + text.size());
      content.replace(pos_, text.size(), text);
    }
    pos_ += text.size();
    written_ += text.size();
    co_return data.size();
  }
  Task<Status> flush() override {
    if (fs_.options_.uploads_whole_files) {
      std::lock_guard lock(fs_.mu_);
      // Until this point the tree still shows the old file, if there was one. The new node
      // replaces it whole, so its mode and owner are dropped as well.
      fs_.nodes_[path_] = Node{EntryKind::File, pending_, unix_now(), {}, {}, {}};
    }
    co_return Status{};
  }

 private:
  MemoryFs& fs_;
  std::string path_;
  std::uint64_t pos_;
  std::uint64_t written_ = 0;
  std::optional<std::pair<std::uint64_t, CoreError>> fail_;
  std::string pending_;
};

namespace {

// A source over a snapshot of file content that fails after a set number of bytes, and may stop at
// a gate after its first chunk.
class SnapshotSource final : public ByteSource {
 public:
  SnapshotSource(std::string data, std::optional<std::pair<std::uint64_t, CoreError>> fail,
                 std::function<Task<void>()> gate)
      : data_(std::move(data)), fail_(std::move(fail)), gate_(std::move(gate)) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    // The first read passes freely. The gate is moved to a local so that the closure stays alive
    // in this frame while its task is suspended.
    if (pos_ > 0 && gate_) {
      auto gate = std::move(gate_);
      co_await gate();
    }
    // With a limit of 10 and buffers of 8, a longer file gives 8 bytes, then 2, then the error. A
    // file of exactly 10 bytes fails too, at the read that would have reported its end; a shorter
    // one ends normally.
    if (fail_ && pos_ >= fail_->first) co_return fail(fail_->second);
    std::size_t end = data_.size();
    if (fail_) end = std::min<std::size_t>(end, fail_->first);
    std::size_t n = std::min(buf.size(), end - std::min(end, pos_));
    std::copy_n(data_.data() + pos_, n, buf.data());
    pos_ += n;
    co_return n;
  }

 private:
  std::string data_;
  std::size_t pos_ = 0;
  std::optional<std::pair<std::uint64_t, CoreError>> fail_;
  std::function<Task<void>()> gate_;
};

}  // namespace

// Sets self_, which with_refusing_upload() needs to hand out a shared pointer to this object. It
// is a weak reference, so the object does not keep itself alive.
std::shared_ptr<MemoryFs> MemoryFs::make(Options options) {
  auto fs = std::make_shared<MemoryFs>(std::move(options));
  fs->self_ = fs;
  return fs;
}

namespace {

// Refuses an upload from byte 0 onto a path that is taken. One at a later offset continues an
// existing file, so it takes the ordinary route.
class RefusingUploads final : public ForwardingFs {
 public:
  explicit RefusingUploads(std::shared_ptr<MemoryFs> fs) : ForwardingFs(fs), fs_(std::move(fs)) {}
  Task<Result<std::uint64_t>> upload(std::string p, std::uint64_t o, ByteSource& s,
                                     const CancellationToken& c) override {
    if (o != 0) return fs_->upload(std::move(p), o, s, c);
    return fs_->upload_where_free(std::move(p), s, c);
  }

 private:
  std::shared_ptr<MemoryFs> fs_;
};

}  // namespace

std::shared_ptr<RemoteFs> MemoryFs::with_refusing_upload() {
  // Null tells the caller that this instance has no refusing variant.
  if (!options_.refusing_uploads) return nullptr;
  return std::make_shared<RefusingUploads>(self_.lock());
}

Task<Result<std::uint64_t>> MemoryFs::upload_where_free(std::string path, ByteSource& source,
                                                        const CancellationToken& cancel) {
  return upload_to(std::move(path), 0, source, cancel, true);
}

MemoryFs::MemoryFs(Options options) : options_(std::move(options)) {
  // The root exists from the start, so a parent look-up for a top-level path succeeds.
  nodes_["/"] = Node{EntryKind::Dir, {}, {}, {}, {}, {}};
}

// Sets up the tree without recording a call or meeting injected failures. Missing ancestors are
// created, so adding "/a/b/c.txt" also adds "/a/b" and "/a"; existing ones are kept. A node
// already at the path itself is overwritten.
void MemoryFs::add_node(std::string_view path, Node node) {
  std::string p = norm(path);
  std::lock_guard lock(mu_);
  for (std::string up = remote_parent(p); up != "/"; up = remote_parent(up))
    nodes_.try_emplace(up, Node{EntryKind::Dir, {}, {}, {}, {}, {}});
  nodes_[p] = std::move(node);
}

void MemoryFs::add_dir(std::string_view path, std::optional<std::int64_t> modified) {
  add_node(path, Node{EntryKind::Dir, {}, modified, {}, {}, {}});
}
void MemoryFs::add_file(std::string_view path, std::string_view content,
                        std::optional<std::int64_t> modified) {
  add_node(path, Node{EntryKind::File, std::string(content), modified, {}, {}, {}});
}
void MemoryFs::add_symlink(std::string_view path, std::string_view target) {
  // The target is kept in the data field; content() and entry_of() check the kind, so it is not
  // taken for file content or size.
  add_node(path, Node{EntryKind::Symlink, std::string(target), {}, {}, {}, {}});
}

std::optional<std::string> MemoryFs::content(std::string_view path) const {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(norm(path));
  if (it == nodes_.end() || it->second.kind != EntryKind::File) return std::nullopt;
  return it->second.data;
}
std::optional<EntryKind> MemoryFs::kind(std::string_view path) const {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(norm(path));
  if (it == nodes_.end()) return std::nullopt;
  return it->second.kind;
}
// Empty both for a missing path and for a node whose mode was not set.
std::optional<std::uint32_t> MemoryFs::mode(std::string_view path) const {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(norm(path));
  return it == nodes_.end() ? std::nullopt : it->second.mode;
}
// The outer optional is empty when the path is missing; the inner ones are empty when that id was
// not set.
std::optional<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>> MemoryFs::owner(
    std::string_view path) const {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(norm(path));
  if (it == nodes_.end()) return std::nullopt;
  return std::pair{it->second.uid, it->second.gid};
}
std::vector<std::string> MemoryFs::paths() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> out;
  for (const auto& [p, n] : nodes_)
    if (p != "/") out.push_back(p);
  return out;
}
void MemoryFs::set_modified(std::string_view path, std::optional<std::int64_t> modified) {
  std::lock_guard lock(mu_);
  auto it = nodes_.find(norm(path));
  if (it != nodes_.end()) it->second.modified = modified;
}

void MemoryFs::set_connected(bool connected) {
  std::lock_guard lock(mu_);
  connected_ = connected;
}
bool MemoryFs::is_connected() const {
  std::lock_guard lock(mu_);
  return connected_;
}

// Used up by the one call it fails. With a skip of 2, two matching calls go through and the third
// fails.
void MemoryFs::fail_next(FsOp op, CoreError error, int skip) {
  std::lock_guard lock(mu_);
  rules_.push_back({op, std::nullopt, skip, std::nullopt, std::move(error)});
}
// Unlike the other rules, this one stays until clear_failures(). The path is normalized here
// because enter() compares normalized paths.
void MemoryFs::fail_path(FsOp op, std::string path, CoreError error) {
  std::lock_guard lock(mu_);
  rules_.push_back({op, norm(path), 0, std::nullopt, std::move(error)});
}
// Applies to the next transfer of this kind to reach byte_failure(), which removes the rule even
// if the transfer turns out too short to fail.
void MemoryFs::fail_after_bytes(FsOp op, std::uint64_t bytes, CoreError error) {
  std::lock_guard lock(mu_);
  rules_.push_back({op, std::nullopt, 0, bytes, std::move(error)});
}
void MemoryFs::clear_failures() {
  std::lock_guard lock(mu_);
  rules_.clear();
}

void MemoryFs::on_exec(std::function<Result<ExecOutput>(std::string_view)> handler) {
  std::lock_guard lock(mu_);
  exec_handler_ = std::move(handler);
}
void MemoryFs::on_stat(std::function<void(Entry&)> rewrite) {
  std::lock_guard lock(mu_);
  stat_rewrite_ = std::move(rewrite);
}
void MemoryFs::on_list(std::function<void(std::vector<Entry>&)> rewrite) {
  std::lock_guard lock(mu_);
  list_rewrite_ = std::move(rewrite);
}
// Affects only transfers that start after this call, since each picks up its gate at the
// beginning.
void MemoryFs::hold_after_first_chunk() {
  std::lock_guard lock(mu_);
  gate_ = std::make_shared<Gate>();
}
void MemoryFs::release_gate() {
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(mu_);
    gate = std::move(gate_);
  }
  // Opened after the lock is dropped, because an upload that wakes up takes mu_ to write its next
  // chunk.
  if (gate) gate->open.cancel();
}
int MemoryFs::held() const {
  std::lock_guard lock(mu_);
  return gate_ ? gate_->waiting.load() : 0;
}

std::vector<FsCall> MemoryFs::calls() const {
  std::lock_guard lock(mu_);
  return calls_;
}
std::size_t MemoryFs::count(FsOp op) const {
  std::lock_guard lock(mu_);
  return static_cast<std::size_t>(
      std::count_if(calls_.begin(), calls_.end(), [op](const FsCall& c) { return c.op == op; }));
}
void MemoryFs::clear_calls() {
  std::lock_guard lock(mu_);
  calls_.clear();
}

// The call is recorded first, with the path as the caller wrote it, so refused calls count as
// well. The rules are tried in the order they were added and the first match wins: two fail_next()
// rules without a skip fail two calls in turn. For a rename, only the source path is compared with
// a path rule.
std::optional<CoreError> MemoryFs::enter(FsOp op, std::string_view path, std::string other) {
  std::lock_guard lock(mu_);
  calls_.push_back({op, std::string(path), std::move(other)});
  if (!connected_) return CoreError::connection("not connected");
  std::string p = norm(path);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    // Byte rules are left for byte_failure(), so they do not fail a call at its start.
    if (it->op != op || it->after_bytes) continue;
    if (it->path) {
      if (*it->path == p) return it->error;
      continue;
    }
    if (it->skip > 0) {
      --it->skip;
      continue;
    }
    CoreError e = std::move(it->error);
    rules_.erase(it);
    return e;
  }
  return std::nullopt;
}

std::optional<std::pair<std::uint64_t, CoreError>> MemoryFs::byte_failure(FsOp op) {
  std::lock_guard lock(mu_);
  for (auto it = rules_.begin(); it != rules_.end(); ++it) {
    if (it->op == op && it->after_bytes) {
      std::pair out{*it->after_bytes, std::move(it->error)};
      rules_.erase(it);
      return out;
    }
  }
  return std::nullopt;
}

// Reads the node without locking, so callers hold mu_.
Entry MemoryFs::entry_of(const std::string& path, const Node& node) const {
  Entry e;
  e.name = path == "/" ? "/" : file_name_of(path);
  e.path = path;
  e.kind = node.kind;
  e.size = node.kind == EntryKind::File ? node.data.size() : 0;
  e.modified = node.modified;
  if (node.mode) {
    std::string rwx;
    // Goes through owner, group and others in turn: mode 0640 becomes "rw-r-----".
    for (int shift = 6; shift >= 0; shift -= 3)
      for (auto [bit, ch] : {std::pair{4u, 'r'}, {2u, 'w'}, {1u, 'x'}})
        rwx.push_back((*node.mode >> shift) & bit ? ch : '-');
    e.permissions = rwx;
  }
  e.hidden = e.name.starts_with('.');
  return e;
}

// Callers hold mu_. The slash at the end of the prefix keeps siblings apart: "/ab" is no child of
// "/a". As keys are ordered, the first one after the prefix settles the answer; for the root, a
// node besides "/" itself is enough.
bool MemoryFs::has_children(const std::string& path) const {
  std::string prefix = path == "/" ? "/" : path + "/";
  auto it = nodes_.upper_bound(prefix);
  if (path == "/") return nodes_.size() > 1;
  return it != nodes_.end() && it->first.starts_with(prefix);
}

std::string MemoryFs::label() const {
  return options_.label;
}

Task<Result<std::string>> MemoryFs::home() {
  if (auto e = enter(FsOp::Home, "")) co_return fail(*e);
  co_return options_.home;
}

Task<Result<std::vector<Entry>>> MemoryFs::list(std::string path) {
  if (auto e = enter(FsOp::List, path)) co_return fail(*e);
  std::string p = norm(path);
  std::vector<Entry> out;
  std::function<void(std::vector<Entry>&)> rewrite;
  {
    std::lock_guard lock(mu_);
    auto it = nodes_.find(p);
    if (it == nodes_.end()) co_return fail(CoreError::not_found(path));
    if (it->second.kind != EntryKind::Dir) co_return fail(io(IoKind::NotADirectory, "not a folder", path));
    std::string prefix = p == "/" ? "/" : p + "/";
    for (auto c = nodes_.upper_bound(prefix); c != nodes_.end() && c->first.starts_with(prefix); ++c) {
      // For "/a" the prefix is "/a/", so "/a/b" is listed, while "/a/b/c" has another slash after
      // the prefix and is left out.
      if (c->first.find('/', prefix.size()) != std::string::npos) continue;  // deeper
      Entry e = entry_of(c->first, c->second);
      // Built on the path as the caller gave it, not on the normalized key.
      e.path = join_path(path, e.name);
      out.push_back(std::move(e));
    }
    rewrite = list_rewrite_;
  }
  // Called without the lock, so the callback may use this object itself.
  if (rewrite) rewrite(out);
  co_return out;
}

Result<std::optional<Entry>> MemoryFs::look(const std::string& path, bool files_only) {
  if (auto e = enter(FsOp::Stat, path, files_only ? "file" : "")) {
    // An injected "not found" looks just like a missing path: an empty result, not an error.
    if (is_not_found(*e)) return std::optional<Entry>{};
    return fail(*e);
  }
  std::function<void(Entry&)> rewrite;
  std::optional<Entry> out;
  {
    std::lock_guard lock(mu_);
    auto it = nodes_.find(norm(path));
    if (it == nodes_.end()) return std::optional<Entry>{};
    out = entry_of(it->first, it->second);
    out->path = path;
    rewrite = stat_rewrite_;
  }
  // A folder counts as absent here, and the rewrite callback does not see it.
  if (files_only && out->kind == EntryKind::Dir) return std::optional<Entry>{};
  if (rewrite) rewrite(*out);
  return out;
}

Task<Result<std::optional<Entry>>> MemoryFs::stat(std::string path) {
  co_return look(path, false);
}

Task<Result<std::optional<Entry>>> MemoryFs::stat_file(std::string path) {
  // Differs from stat() only when folders are prefixes; then a folder at this path is reported as
  // missing.
  co_return look(path, options_.folders_are_prefixes);
}

Task<Status> MemoryFs::mkdir(std::string path) {
  if (auto e = enter(FsOp::Mkdir, path)) co_return fail(*e);
  std::string p = norm(path);
  std::lock_guard lock(mu_);
  if (nodes_.contains(p)) co_return fail(io(IoKind::AlreadyExists, "already exists", path));
  auto parent = nodes_.find(remote_parent(p));
  // Creates one level only, and the error names the missing parent instead of the requested path.
  if (parent == nodes_.end()) co_return fail(CoreError::not_found(remote_parent(p)));
  if (parent->second.kind != EntryKind::Dir)
    co_return fail(io(IoKind::NotADirectory, "not a folder", parent->first));
  nodes_[p] = Node{EntryKind::Dir, {}, unix_now(), {}, {}, {}};
  co_return Status{};
}

Task<Status> MemoryFs::remove_file(std::string path) {
  if (auto e = enter(FsOp::RemoveFile, path)) co_return fail(*e);
  std::lock_guard lock(mu_);
  auto it = nodes_.find(norm(path));
  if (it == nodes_.end()) co_return fail(CoreError::not_found(path));
  // Symlinks pass this check, so they are removed like files.
  if (it->second.kind == EntryKind::Dir) co_return fail(io(IoKind::IsADirectory, "is a folder", path));
  nodes_.erase(it);
  co_return Status{};
}

Task<Status> MemoryFs::remove_dir(std::string path) {
  if (auto e = enter(FsOp::RemoveDir, path)) co_return fail(*e);
  std::string p = norm(path);
  std::lock_guard lock(mu_);
  auto it = nodes_.find(p);
  if (it == nodes_.end()) co_return fail(CoreError::not_found(path));
  if (it->second.kind != EntryKind::Dir) co_return fail(io(IoKind::NotADirectory, "not a folder", path));
  // Tested before the children, so the root gives the same error whether or not it is empty.
  if (p == "/") co_return fail(io(IoKind::PermissionDenied, "cannot remove the root", path));
  if (has_children(p)) co_return fail(io(IoKind::DirectoryNotEmpty, "folder not empty", path));
  nodes_.erase(it);
  co_return Status{};
}

Task<Status> MemoryFs::replace(std::string from, std::string to) {
  // Without replacing renames, the base class decides how to replace; otherwise the replacement is
  // a single recorded rename.
  if (!options_.rename_replaces) co_return co_await RemoteFs::replace(std::move(from), std::move(to));
  co_return co_await rename(std::move(from), std::move(to));
}

Task<Status> MemoryFs::rename(std::string from, std::string to) {
  if (auto e = enter(FsOp::Rename, from, to)) co_return fail(*e);
  std::string f = norm(from), t = norm(to);
  std::lock_guard lock(mu_);
  auto src = nodes_.find(f);
  if (src == nodes_.end()) co_return fail(CoreError::not_found(from));
  // Comes after the look-up, so renaming a missing path to itself still reports "not found".
  if (f == t) co_return Status{};
  // The added slash lets "/a" become "/ab" while refusing "/a/b".
  if (t.starts_with(f + "/"))
    co_return fail(io(IoKind::InvalidInput, "cannot move a folder into itself", to));
  auto parent = nodes_.find(remote_parent(t));
  if (parent == nodes_.end() || parent->second.kind != EntryKind::Dir)
    co_return fail(CoreError::not_found(remote_parent(t)));
  if (auto dst = nodes_.find(t); dst != nodes_.end()) {
    if (!options_.rename_replaces) co_return fail(io(IoKind::AlreadyExists, "already exists", to));
    // Only a folder with children blocks the move; a file, a symlink or an empty folder at the
    // target is dropped, whatever the kind of the source.
    if (dst->second.kind == EntryKind::Dir && has_children(t))
      co_return fail(io(IoKind::DirectoryNotEmpty, "folder not empty", to));
    nodes_.erase(dst);
  }
  // Move the entry and, for a folder, everything below it.
  std::vector<std::pair<std::string, Node>> moved;
  std::string prefix = f + "/";
  // Nodes are taken out in this walk and put back after it, so it does not meet keys it has
  // inserted itself. Moving "/a" to "/b" turns "/a/x" into "/b" plus "/x".
  for (auto it = nodes_.begin(); it != nodes_.end();) {
    if (it->first == f || it->first.starts_with(prefix)) {
      moved.emplace_back(t + it->first.substr(f.size()), std::move(it->second));
      it = nodes_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [p, n] : moved)
    nodes_[p] = std::move(n);
  co_return Status{};
}

// Callers hold mu_. An offset at or past the end gives an empty string, not an error; without that
// check, substr() would throw for an offset beyond the size.
Result<std::string> MemoryFs::file_data_from(const std::string& path, std::uint64_t offset) const {
  auto it = nodes_.find(norm(path));
  if (it == nodes_.end()) return fail(CoreError::not_found(path));
  if (it->second.kind != EntryKind::File) return fail(io(IoKind::IsADirectory, "not a file", path));
  if (offset >= it->second.data.size()) return std::string();
  return it->second.data.substr(offset);
}

Task<Result<std::uint64_t>> MemoryFs::download(std::string path, std::uint64_t offset, ByteSink& sink,
                                               const CancellationToken& cancel) {
  if (auto e = enter(FsOp::Download, path, fmt::format("offset={}", offset))) co_return fail(*e);
  std::string data;
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(mu_);
    // The content is copied under the lock, so later changes to the file do not show in this
    // download.
    ZAV_CO_TRY(data, file_data_from(path, offset));
    gate = gate_;
  }
  std::function<Task<void>()> hold;
  if (gate)
    hold = [gate, cancel]() -> Task<void> {
      ++gate->waiting;
      co_await with_cancel(cancel, gate->open.cancelled());
      --gate->waiting;
    };
  // The byte rule is taken only now, so a download refused earlier leaves it for the next one.
  SnapshotSource source(std::move(data), byte_failure(FsOp::Download), std::move(hold));
  co_return co_await copy_stream(source, sink, cancel);
}

// Takes neither a gate nor a byte rule, so only the failures from enter() apply.
Task<Result<Bytes>> MemoryFs::preview(std::string path, std::uint64_t offset, std::uint64_t length) {
  if (auto e = enter(FsOp::Preview, path, fmt::format("offset={} length={}", offset, length)))
    co_return fail(*e);
  std::string data;
  {
    std::lock_guard lock(mu_);
    ZAV_CO_TRY(data, file_data_from(path, offset));
  }
  SpanSource source{std::string_view(data)};
  co_return co_await read_up_to(source, length);
}

Task<Result<std::uint64_t>> MemoryFs::upload(std::string path, std::uint64_t offset, ByteSource& source,
                                             const CancellationToken& cancel) {
  return upload_to(std::move(path), offset, source, cancel, false);
}

Task<Result<std::uint64_t>> MemoryFs::upload_to(std::string path, std::uint64_t offset, ByteSource& source,
                                                const CancellationToken& cancel, bool where_free) {
  const std::string how = where_free ? " where free" : "";
  if (auto e = enter(FsOp::Upload, path, fmt::format("offset={}{}", offset, how))) co_return fail(*e);
  std::string p = norm(path);
  std::shared_ptr<Gate> gate;
  {
    std::lock_guard lock(mu_);
    // Tested under the same lock that creates the file for in-place uploads below, so nothing can
    // claim the path in between.
    if (where_free && nodes_.contains(p)) co_return fail(io(IoKind::AlreadyExists, "taken", path));
    if (options_.uploads_whole_files && offset > 0)
      co_return fail(CoreError::protocol("this server takes whole files only; cannot continue at an offset"));
    auto parent = nodes_.find(remote_parent(p));
    if (parent == nodes_.end() || parent->second.kind != EntryKind::Dir)
      co_return fail(CoreError::not_found(remote_parent(p)));
    auto it = nodes_.find(p);
    if (it != nodes_.end() && it->second.kind != EntryKind::File)
      co_return fail(io(IoKind::IsADirectory, "not a file", path));
    if (offset > 0) {
      if (it == nodes_.end()) co_return fail(CoreError::not_found(path));
      // Continuing exactly at the end is allowed: a 10-byte file accepts offset 10 but not 11.
      if (offset > it->second.data.size())
        co_return fail(CoreError::invalid(fmt::format("cannot continue {} at byte {}: it holds only {} bytes",
                                                      path, offset, it->second.data.size())));
      // Bytes after the offset are discarded: continuing a 10-byte file at 6 keeps the first 6.
      it->second.data.resize(offset);
    } else if (!options_.uploads_whole_files) {
      // An in-place upload from the start empties the file at once and resets its mode and owner,
      // so a transfer that breaks off leaves the part written so far.
      nodes_[p] = Node{EntryKind::File, {}, unix_now(), {}, {}, {}};
    }
    gate = gate_;
  }
  FileSink sink(*this, p, offset, byte_failure(FsOp::Upload));
  if (!gate) co_return co_await copy_stream(source, sink, cancel);
  // Let the first chunk through, then wait at the gate before the rest.
  struct GatedSource final : ByteSource {
    ByteSource& inner;
    std::shared_ptr<Gate> gate;
    const CancellationToken& cancel;
    bool first = true;
    GatedSource(ByteSource& i, std::shared_ptr<Gate> g, const CancellationToken& c)
        : inner(i), gate(std::move(g)), cancel(c) {}
    Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
      if (!first) {
        ++gate->waiting;
        auto r = co_await with_cancel(cancel, gate->open.cancelled());
        --gate->waiting;
        // A cancelled wait ends the upload here, before more is read from the source.
        if (!r) co_return fail(std::move(r.error()));
      }
      first = false;
      co_return co_await inner.read(buf);
    }
  } gated(source, gate, cancel);
  co_return co_await copy_stream(gated, sink, cancel);
}

Task<Result<ExecOutput>> MemoryFs::exec(std::string command) {
  if (auto e = enter(FsOp::Exec, command)) co_return fail(*e);
  std::function<Result<ExecOutput>(std::string_view)> handler;
  {
    std::lock_guard lock(mu_);
    handler = exec_handler_;
  }
  // Without the option or a handler, the base class answers; the call has been recorded by then.
  if (!options_.can_exec || !handler) co_return co_await RemoteFs::exec(std::move(command));
  co_return handler(command);
}

Task<Status> MemoryFs::chmod(std::string path, std::uint32_t mode) {
  // The mode is logged in octal with at least four digits, such as "mode=0644".
  if (auto e = enter(FsOp::Chmod, path, fmt::format("mode={:04o}", mode))) co_return fail(*e);
  if (!options_.attributes) co_return co_await RemoteFs::chmod(std::move(path), mode);
  std::lock_guard lock(mu_);
  auto it = nodes_.find(norm(path));
  if (it == nodes_.end()) co_return fail(CoreError::not_found(path));
  it->second.mode = mode;
  co_return Status{};
}

Task<Status> MemoryFs::chown(std::string path, std::optional<std::uint32_t> uid,
                             std::optional<std::uint32_t> gid) {
  // An id that is not given is logged as a dash, so setting only user 1000 gives "uid=1000 gid=-".
  auto text = [](std::optional<std::uint32_t> v) { return v ? std::to_string(*v) : std::string("-"); };
  if (auto e = enter(FsOp::Chown, path, fmt::format("uid={} gid={}", text(uid), text(gid))))
    co_return fail(*e);
  if (!options_.attributes) co_return co_await RemoteFs::chown(std::move(path), uid, gid);
  std::lock_guard lock(mu_);
  auto it = nodes_.find(norm(path));
  if (it == nodes_.end()) co_return fail(CoreError::not_found(path));
  // An absent id leaves the stored one unchanged.
  if (uid) it->second.uid = uid;
  if (gid) it->second.gid = gid;
  co_return Status{};
}

Task<Status> MemoryFs::close() {
  {
    std::lock_guard lock(mu_);
    // Recorded without enter(), so closing succeeds even when disconnected and cannot be made to
    // fail by a rule. The connected flag stays as it was.
    calls_.push_back({FsOp::Close, {}, {}});
  }
  co_return Status{};
}

Task<Status> MemoryFs::create_dir_all(std::string path) {
  // Records the request as a whole; operations that the base class then performs through this
  // object are recorded and can fail separately.
  if (auto e = enter(FsOp::CreateDirAll, path)) co_return fail(*e);
  co_return co_await RemoteFs::create_dir_all(std::move(path));
}

Task<Status> MemoryFs::remove_all(std::string path) {
  if (auto e = enter(FsOp::RemoveAll, path)) co_return fail(*e);
  co_return co_await RemoteFs::remove_all(std::move(path));
}

}  // namespace zav::test
