// FtpFs: the FTP backend of RemoteFs (plain FTP, explicit TLS and implicit TLS) over one
// FtpSession. `FtpFs::connect` (ftp_connect.cpp) opens the control connection under the connect
// time-out, logs in and chooses listings (MLSD when FEAT offers it) and data connections.
//
// Operations follow remote_fs.hpp; FTP specifics: one command exchange at a time: each operation
// holds the session lock (first come, first served) from its first command to its last reply, a
// transfer for its whole data connection. `stat` asks about the path itself (MLST where offered,
// else SIZE, then STAT or LIST of the file, or CWD for a folder, which is then reported without time or
// modes), and lists the parent only when the server cannot tell; nothing is cached. `download`
// from an offset sends REST (no fall-back when refused); `upload` at an offset appends (APPE) after
// SIZE showed the server's file is exactly that long, and is refused otherwise. `chmod` is SITE
// CHMOD. `is_connected` turns false once the connection failed or the server answered 421. A
// refused MKD of a path that is there fails with Storage "{path}: already exists"; a refused
// listing of a folder that is not there with NotFound, whatever the server's code (450 too).
// `stat_before_write` asks for the next passive data connection's port with its look (one round
// trip less for the upload behind it); a port no transfer took within kPassiveHeldFor is given up
// by a watcher of this object (ABOR), so no server listener is left to time out.
// Errors: replies through ftp_error_to_core (550 NotFound or Permission, 530 Auth, 4xx Transfer,
// others Storage), connection failures Connection, TLS failures Tls.
// Threads: shared by many tasks; every exchange runs on the session's strand, while a transfer's
// copy into the caller's sink or out of the caller's source runs on the caller's executor.
#pragma once

#include <memory>
#include <string>

#include "core/async/mutex.hpp"
#include "core/fs/connect_args.hpp"
#include "core/fs/ftp/ftp_session.hpp"
#include "core/fs/remote_fs.hpp"

namespace zav::ftp {

class FtpFs final : public RemoteFs, public std::enable_shared_from_this<FtpFs> {
 public:
  static Task<Result<std::shared_ptr<FtpFs>>> connect(FtpConnectArgs args, FtpClientOptions options = {});

  FtpFs(std::string label, std::string home, FtpSessionPtr session, bool use_mlsd, bool use_mlst);
  ~FtpFs() override;

  std::string label() const override { return label_; }
  Task<Result<std::string>> home() override;
  Task<Result<std::vector<Entry>>> list(std::string path) override;
  Task<Result<std::optional<Entry>>> stat(std::string path) override;
  Task<Result<std::optional<Entry>>> stat_before_write(std::string path, bool saw_no_folder) override;
  Task<Status> mkdir(std::string path) override;
  Task<Status> remove_file(std::string path) override;
  Task<Status> remove_dir(std::string path) override;
  Task<Status> rename(std::string from, std::string to) override;
  Task<Result<std::uint64_t>> download(std::string path, std::uint64_t offset, ByteSink& sink,
                                       const CancellationToken& cancel) override;
  Task<Result<Bytes>> preview(std::string path, std::uint64_t offset, std::uint64_t length) override;
  Task<Result<std::uint64_t>> upload(std::string path, std::uint64_t offset, ByteSource& source,
                                     const CancellationToken& cancel) override;
  // APPE continues only a file exactly that long; RNTO replaces on the usual servers; SITE CHMOD.
  FsFeatures features() const override {
    return {.upload_offset_cuts = false,
            .rename_replaces = true,
            .permissions = true,
            .modification_times = true};
  }
  bool is_connected() const override { return session_->connected(); }
  Task<Status> chmod(std::string path, std::uint32_t mode) override;
  Task<Status> close() override;

  bool uses_mlsd() const { return use_mlsd_; }
  FtpDataMode data_mode() const { return session_->data_mode(); }

 private:
  template <class T>
  Task<T> on_strand(Task<T> body);
  Task<Result<std::vector<Entry>>> list_locked(std::string path);
  // One MLSD or LIST of the folder as entries, within the session's listing limits.
  Task<Result<std::vector<Entry>>> read_listing(std::string_view verb, std::string path);
  Task<Result<FtpReply>> look_into(const std::string& path);
  Task<CoreError> listing_refusal(const std::string& path, CoreError refused);
  Task<Status> mkdir_body(std::string path);
  Task<Status> simple(std::string verb, std::string path, unsigned ok, unsigned also = 0);
  Task<Status> simple_body(std::string verb, std::string path, unsigned ok, unsigned also);
  Task<Result<std::vector<Entry>>> list_body(std::string path);
  Task<Result<std::optional<Entry>>> stat_body(std::string path, bool ask_passive);
  Task<Result<std::optional<Entry>>> stat_quickly(const std::string& path, bool& answered,
                                                  bool ask_passive = false);
  // Starts the watcher that gives up a passive port held too long (one at a time).
  void watch_held_passive();
  static Task<void> watch_passive(std::weak_ptr<FtpFs> weak);
  Task<Status> rename_body(std::string from, std::string to);
  Task<Result<DataStream>> start_download(std::string path, std::uint64_t offset);
  Task<Result<DataStream>> start_upload(std::string path, std::uint64_t offset);
  Task<Status> end_transfer(DataStream data, bool whole);
  Task<Result<std::uint64_t>> send_and_finish(DataStream data, Bytes bytes);
  Task<Result<std::uint64_t>> send_data(DataStream& data, Bytes head, ByteSource& source,
                                        const CancellationToken& cancel);
  Task<Result<Bytes>> preview_body(std::string path, std::uint64_t offset, std::uint64_t length);
  Task<Status> check_append_size(const std::string& path, std::uint64_t offset);
  Task<Status> close_body();

  std::string label_;
  std::string home_;
  AsyncMutex lock_;
  FtpSessionPtr session_;
  bool use_mlsd_ = false;
  bool use_mlst_ = false;
  bool watching_ = false;  // on the session's strand only
};

}  // namespace zav::ftp
