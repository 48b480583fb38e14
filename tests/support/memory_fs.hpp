// MemoryFs: an in-memory RemoteFs for tests of anything built on the interface (tree operations,
// versions, text files, the engine). It holds a tree of folders, files and links under "/", uses
// the "/" path rules, and offers what tests need to reach error paths without a network:
//   - a connection switch: while disconnected every asynchronous operation fails with
//     CoreError::Connection "not connected" and `is_connected` answers false;
//   - failure injection per operation: the next call, the n-th call, every call on one path, or a
//     download/upload that fails after a number of bytes;
//   - a call log of every operation with its path(s), in order;
//   - hooks: an exec handler, stat and list rewrites (a different size, a hostile listing), a gate that holds
//   a
//     transfer after its first chunk until released.
// Threads: safe from several tasks at once; one std::mutex guards the state and is never held
// across co_await. Errors follow the interface's contract: NotFound for missing paths, Io
// AlreadyExists / IsADirectory / NotADirectory / DirectoryNotEmpty as a disk would answer.
#pragma once

#include "core/fs/remote_fs.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zav::test {

// The operations (without replace, logged as a rename), in the interface's order.
enum class FsOp : std::uint8_t {
  Label,
  Home,
  List,
  Stat,
  Mkdir,
  RemoveFile,
  RemoveDir,
  Rename,
  Download,
  Preview,
  Upload,
  Features,
  IsConnected,
  Exec,
  OpenTerminal,
  Chmod,
  Chown,
  Close,
  JoinPath,
  ParentPath,
  CreateDirAll,
  RemoveAll,
};
std::string_view fs_op_name(FsOp op);

struct FsCall {
  FsOp op;
  std::string path;   // first path argument (command text for exec)
  std::string other;  // rename target, "offset=N", "mode=0755", "uid=… gid=…"
  bool operator==(const FsCall&) const = default;
};

class MemoryFs final : public RemoteFs {
 public:
  struct Options {
    std::string label = "memory";
    std::string home = "/";
    bool uploads_whole_files = false;
    bool can_exec = false;
    bool attributes = false;      // own chmod/chown (recorded in the tree) instead of the refusals
    bool rename_replaces = true;  // rename onto an existing file replaces it
    // Folders as an object store has them: `stat_file` (logged as a stat with "file") answers
    // none for a folder.
    bool folders_are_prefixes = false;
    // `with_refusing_upload` gives an upload at 0 that refuses a taken name (logged as an upload
    // with "offset=0 where free").
    bool refusing_uploads = false;
  };

  static std::shared_ptr<MemoryFs> make() { return make(Options{}); }
  static std::shared_ptr<MemoryFs> make(Options options);
  explicit MemoryFs(Options options);

  // --- building and inspecting the tree (ancestors are created as folders) ---
  void add_dir(std::string_view path, std::optional<std::int64_t> modified = {});
  void add_file(std::string_view path, std::string_view content, std::optional<std::int64_t> modified = {});
  void add_symlink(std::string_view path, std::string_view target);
  std::optional<std::string> content(std::string_view path) const;  // none unless a file
  std::optional<EntryKind> kind(std::string_view path) const;
  std::optional<std::uint32_t> mode(std::string_view path) const;
  std::optional<std::pair<std::optional<std::uint32_t>, std::optional<std::uint32_t>>> owner(
      std::string_view path) const;
  std::vector<std::string> paths() const;  // every path but "/", sorted
  void set_modified(std::string_view path, std::optional<std::int64_t> modified);

  // --- connection switch ---
  void set_connected(bool connected);

  // --- failure injection (each rule fires once unless `always`) ---
  void fail_next(FsOp op, CoreError error, int skip = 0);                // the (skip+1)-th next call of op
  void fail_path(FsOp op, std::string path, CoreError error);            // every call of op on that path
  void fail_after_bytes(FsOp op, std::uint64_t bytes, CoreError error);  // Download/Upload mid-stream
  void clear_failures();

  // --- hooks ---
  void on_exec(std::function<Result<ExecOutput>(std::string_view command)> handler);
  void on_stat(std::function<void(Entry&)> rewrite);
  // Rewrites every listing before it is answered (e.g. a hostile server naming entries elsewhere).
  void on_list(std::function<void(std::vector<Entry>&)> rewrite);
  // Holds the next download/upload after its first chunk until `release_gate` (for cancel tests).
  void hold_after_first_chunk();
  void release_gate();
  // The number of transfers currently held at the gate.
  int held() const;

  // --- call log ---
  std::vector<FsCall> calls() const;
  std::size_t count(FsOp op) const;
  void clear_calls();

  // --- RemoteFs ---
  std::string label() const override;
  Task<Result<std::string>> home() override;
  Task<Result<std::vector<Entry>>> list(std::string path) override;
  Task<Result<std::optional<Entry>>> stat(std::string path) override;
  Task<Result<std::optional<Entry>>> stat_file(std::string path) override;
  Task<Status> mkdir(std::string path) override;
  Task<Status> remove_file(std::string path) override;
  Task<Status> remove_dir(std::string path) override;
  Task<Status> rename(std::string from, std::string to) override;
  // With `rename_replaces`: the rename itself (logged as a rename).
  Task<Status> replace(std::string from, std::string to) override;
  Task<Result<std::uint64_t>> download(std::string path, std::uint64_t offset, ByteSink& sink,
                                       const CancellationToken& cancel) override;
  Task<Result<Bytes>> preview(std::string path, std::uint64_t offset, std::uint64_t length) override;
  Task<Result<std::uint64_t>> upload(std::string path, std::uint64_t offset, ByteSource& source,
                                     const CancellationToken& cancel) override;
  FsFeatures features() const override {
    return {.whole_file_uploads = options_.uploads_whole_files,
            .rename_replaces = options_.rename_replaces,
            .refusing_upload = options_.refusing_uploads,
            .atomic_replace = options_.rename_replaces,
            .permissions = options_.attributes,
            .owners = options_.attributes,
            .exec = options_.can_exec,
            .folders_are_prefixes = options_.folders_are_prefixes};
  }
  bool is_connected() const override;
  Task<Result<ExecOutput>> exec(std::string command) override;
  Task<Status> chmod(std::string path, std::uint32_t mode) override;
  Task<Status> chown(std::string path, std::optional<std::uint32_t> uid,
                     std::optional<std::uint32_t> gid) override;
  Task<Status> close() override;
  Task<Status> create_dir_all(std::string path) override;
  Task<Status> remove_all(std::string path) override;
  std::shared_ptr<RemoteFs> with_refusing_upload() override;
  Task<Result<std::uint64_t>> upload_where_free(std::string path, ByteSource& source,
                                                const CancellationToken& cancel);

  struct Node {
    EntryKind kind = EntryKind::File;
    std::string data;  // file content, or link target
    std::optional<std::int64_t> modified;
    std::optional<std::uint32_t> mode;
    std::optional<std::uint32_t> uid, gid;
  };

 private:
  struct Rule {
    FsOp op;
    std::optional<std::string> path;
    int skip = 0;
    std::optional<std::uint64_t> after_bytes;
    CoreError error;
  };
  class Gate;
  class FileSink;

  // Logs the call and answers an injected or disconnection failure, if one applies.
  std::optional<CoreError> enter(FsOp op, std::string_view path, std::string other = {});
  // stat's look (logged); `files_only`: a folder answers none.
  Result<std::optional<Entry>> look(const std::string& path, bool files_only);
  std::optional<std::pair<std::uint64_t, CoreError>> byte_failure(FsOp op);
  Entry entry_of(const std::string& path, const Node& node) const;
  void add_node(std::string_view path, Node node);
  bool has_children(const std::string& path) const;
  // The bytes of the file at `path` from `offset` on (empty past its end). Caller holds mu_.
  Result<std::string> file_data_from(const std::string& path, std::uint64_t offset) const;

  Task<Result<std::uint64_t>> upload_to(std::string path, std::uint64_t offset, ByteSource& source,
                                        const CancellationToken& cancel, bool where_free);

  Options options_;
  std::weak_ptr<MemoryFs> self_;
  mutable std::mutex mu_;
  std::map<std::string, Node> nodes_;  // normalised absolute paths; "/" always present
  std::vector<Rule> rules_;
  std::vector<FsCall> calls_;
  bool connected_ = true;
  std::function<Result<ExecOutput>(std::string_view)> exec_handler_;
  std::function<void(Entry&)> stat_rewrite_;
  std::function<void(std::vector<Entry>&)> list_rewrite_;
  std::shared_ptr<Gate> gate_;
};

}  // namespace zav::test
