// SftpFs: the SFTP backend of RemoteFs over one SSH connection (and, on the jump route, the jump
// host's connection that carries it). `SftpFs::connect` (sftp_connect.cpp) makes one: the SSH set-up
// under the connect budget, a session channel with the "sftp" subsystem, and our SFTP client on it.
//
// Operations follow remote_fs.hpp; SFTP specifics: `stat` is LSTAT (links are not followed);
// `rename` is a plain RENAME (the server decides about an existing target), `replace` the
// server's posix-rename; `upload` ends with fsync@openssh.com where offered; `upload` at an offset
// opens with WRITE only, refuses an offset past the file's real length and cuts the file to the
// offset first; `download` and `upload` keep many requests in flight (sftp_transfer.hpp);
// `list` drops names that could leave the folder ("", ".", "..", "/" or NUL inside).
// `exec` and `open_terminal` open channels of their own on the server's connection.
// Errors: request failures through sftp_error_to_core, SSH failures through ssh_error_to_core.
// Threads: shared by many tasks; operations run concurrently over the one SFTP channel.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/fs/connect_args.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/fs/sftp/sftp_session.hpp"
#include "core/net/ssh/ssh_connection.hpp"

namespace zav::sftp {

class WritePipeline;

class SftpFs final : public RemoteFs {
 public:
  static Task<Result<std::shared_ptr<SftpFs>>> connect(SftpConnectArgs args);

  SftpFs(std::string label, SftpSessionPtr sftp, ssh::SshConnectionPtr session, ssh::SshConnectionPtr jump);
  ~SftpFs() override;

  std::string label() const override { return label_; }
  Task<Result<std::string>> home() override;
  Task<Result<std::vector<Entry>>> list(std::string path) override;
  Task<Result<std::optional<Entry>>> stat(std::string path) override;
  Task<Status> mkdir(std::string path) override;
  Task<Status> remove_file(std::string path) override;
  Task<Status> remove_dir(std::string path) override;
  Task<Status> rename(std::string from, std::string to) override;
  // `replace` is posix-rename@openssh.com, `fsync` and `hard_links` what the server offers.
  Task<Status> replace(std::string from, std::string to) override;
  Task<Result<std::uint64_t>> download(std::string path, std::uint64_t offset, ByteSink& sink,
                                       const CancellationToken& cancel) override;
  Task<Result<Bytes>> preview(std::string path, std::uint64_t offset, std::uint64_t length) override;
  // One chain of requests on the loop (sftp_small_read.hpp).
  Task<Result<StatAndBytes>> stat_and_read(std::string path, std::uint64_t limit,
                                           const CancellationToken& cancel) override;
  Task<Result<std::uint64_t>> upload(std::string path, std::uint64_t offset, ByteSource& source,
                                     const CancellationToken& cancel) override;
  // The plain RENAME (it never replaces) is sent right behind the data; after a failure of the data
  // the name it took is removed again.
  Task<Result<std::uint64_t>> upload_and_rename(std::string staging, std::string path, ByteSource& source,
                                                const CancellationToken& cancel) override;
  FsFeatures features() const override;
  bool is_connected() const override;
  Task<Result<ExecOutput>> exec(std::string command) override;
  Task<Result<TerminalHandle>> open_terminal(std::uint32_t cols, std::uint32_t rows) override;
  Task<Status> chmod(std::string path, std::uint32_t mode) override;
  Task<Status> chown(std::string path, std::optional<std::uint32_t> uid,
                     std::optional<std::uint32_t> gid) override;
  Task<Status> close() override;

  const SftpSessionPtr& sftp() const { return sftp_; }
  const ssh::SshConnectionPtr& ssh() const { return session_; }

 private:
  Task<Result<Reply>> path_request(Op op, std::string path);
  Task<Result<Attrs>> lstat_attrs(std::string path);
  Task<Result<std::string>> open_handle(std::string path, std::uint32_t flags);
  void close_handle_later(std::string handle);
  Task<Status> close_handle(std::string handle);
  Task<Result<std::optional<std::uint64_t>>> handle_size(std::string handle);
  Task<Result<std::uint64_t>> upload_into(std::string path, std::uint64_t offset, ByteSource& source,
                                          const CancellationToken& cancel,
                                          std::optional<std::string> rename_to);
  // fsync (where offered), CLOSE and the rename of `path` to `rename_to` sent together behind the
  // writes (`last_write`, when given, handed over with them), then every reply awaited.
  Task<Status> end_upload(WritePipeline& writes, std::string handle, std::string path,
                          std::optional<std::string> rename_to, std::function<void()> last_write);
  // The requests that end an upload, in order: fsync (where offered), CLOSE, the rename asked for.
  std::vector<std::function<std::vector<std::uint8_t>(std::uint32_t)>> ending_requests(
      const std::string& handle, const std::string& path, const std::optional<std::string>& rename_to) const;
  // The upload's answer from the writes' and the ending's replies (a rename behind failed data undone).
  Task<Status> upload_outcome(Status written, std::vector<Result<Reply>> replies,
                              std::optional<std::string> rename_to);

  std::string label_;
  SftpSessionPtr sftp_;
  ssh::SshConnectionPtr session_;
  ssh::SshConnectionPtr jump_;
};

}  // namespace zav::sftp
