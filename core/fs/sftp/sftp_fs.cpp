#include "core/fs/sftp/sftp_fs.hpp"

#include <fmt/format.h>

#include <cstring>
#include <iterator>
#include <memory>

#include "core/async/with_cancel.hpp"
#include "core/fs/sftp/sftp_entry.hpp"
#include "core/fs/sftp/sftp_open_ahead.hpp"
#include "core/fs/sftp/sftp_readdir.hpp"
#include "core/fs/sftp/sftp_small_read.hpp"
#include "core/fs/sftp/sftp_transfer.hpp"
#include "core/net/ssh/ssh_exec.hpp"
#include "core/net/ssh/ssh_shell.hpp"
#include "core/paths.hpp"

namespace zav::sftp {

using Builder = std::function<std::vector<std::uint8_t>(std::uint32_t)>;

// READDIRs of one listing in flight at once (OpenSSH's server answers 100 names to each).
constexpr std::size_t kReaddirsInFlight = 8;

// Write chunks an upload reads from its source at a time.
constexpr std::size_t kChunksPerRead = 4;

namespace {

struct HeldWrite {
  std::vector<std::uint8_t> packet;
  std::size_t len = 0;
};

// One packet to the write pipeline: only a full window makes send wait; the race against the
// token is paid only then.
Task<Status> send_packet(WritePipeline& writes, std::vector<std::uint8_t> packet, std::size_t len,
                         const CancellationToken& cancel) {
  if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
  if (writes.has_room()) co_return co_await writes.send(std::move(packet), len);
  co_return co_await with_cancel(cancel, writes.send(std::move(packet), len));
}

// Several write chunks per read: each read of a plain file is a round trip to the blocking pool,
// and those round trips, not the bytes, capped a big upload. The batch is then cut into packets.
// A batch's last packet waits for the next read where that answers at once (memory): when the
// source has ended, it stays in `last` for the upload's end (as send_lent_chunks does).
Task<Status> send_batches(ByteSource& source, WritePipeline& writes, std::uint64_t& total,
                          const CancellationToken& cancel, std::optional<HeldWrite>& last) {
  const std::size_t chunk = writes.chunk_size();
  const std::size_t batch_size = chunk * kChunksPerRead;
  std::unique_ptr<std::uint8_t[]> batch(new std::uint8_t[batch_size]);
  std::optional<HeldWrite> held;
  for (;;) {
    ZAV_CO_TRY(std::size_t n,
               co_await with_cancel(cancel, source.read(std::span<std::uint8_t>(batch.get(), batch_size))));
    if (n == 0) {
      last = std::move(held);
      co_return Status{};
    }
    if (held) {
      ZAV_CO_TRY_VOID(co_await send_packet(writes, std::move(held->packet), held->len, cancel));
      held.reset();
    }
    for (std::size_t at = 0; at < n; at += chunk) {
      const std::size_t len = std::min(chunk, n - at);
      auto packet = writes.packet_buffer(len);
      std::memcpy(writes.room(packet).data(), batch.get() + at, len);
      total += len;
      if (at + len == n && source.read_ready()) {
        held = HeldWrite{std::move(packet), len};
        break;
      }
      ZAV_CO_TRY_VOID(co_await send_packet(writes, std::move(packet), len, cancel));
    }
  }
}

// From a source that lends its chunks (a streamed copy's pipe, the local read-ahead) each byte is
// copied once, from its chunk into the packet. A packet goes out when full, or as soon as the
// source has nothing more at hand (a slow source is not waited for).
// The last packet, the one the source's end was read with, stays in `last` (counted in `total`):
// it goes out with the upload's end.
Task<Status> send_lent_chunks(ByteSource& source, WritePipeline& writes, std::uint64_t& total,
                              const CancellationToken& cancel, std::optional<HeldWrite>& last) {
  OwnedChunk pending;
  for (bool ended = false; !ended;) {
    auto packet = writes.packet_buffer();
    const std::span<std::uint8_t> room = writes.room(packet);
    std::size_t filled = 0;
    while (filled < room.size()) {
      if (pending.empty()) {
        if (filled > 0 && !source.read_ready()) break;
        ZAV_CO_TRY(pending, co_await read_chunk_or_cancel(source, cancel));
        if (pending.empty()) {
          ended = true;
          break;
        }
      }
      const std::size_t n = std::min(room.size() - filled, pending.len);
      std::memcpy(room.data() + filled, pending.data(), n);
      pending.at += n;
      pending.len -= n;
      filled += n;
    }
    if (filled == 0) break;
    total += filled;
    if (ended) {
      last = HeldWrite{std::move(packet), filled};
      break;
    }
    ZAV_CO_TRY_VOID(co_await send_packet(writes, std::move(packet), filled, cancel));
  }
  co_return Status{};
}

}  // namespace

SftpFs::SftpFs(std::string label, SftpSessionPtr sftp, ssh::SshConnectionPtr session,
               ssh::SshConnectionPtr jump)
    : label_(std::move(label)),
      sftp_(std::move(sftp)),
      session_(std::move(session)),
      jump_(std::move(jump)) {}

// Releases the SFTP session, then the server's connection, then the jump host's.
SftpFs::~SftpFs() {
  sftp_.reset();
  session_.reset();
  jump_.reset();
}

Task<Result<Reply>> SftpFs::path_request(Op op, std::string path) {
  Builder build = [op, path](std::uint32_t id) { return PacketWriter(op).u32(id).str(path).finish(); };
  return sftp_->request(std::move(build));
}

Task<Result<std::string>> SftpFs::home() {
  ZAV_CO_TRY(auto reply, co_await path_request(Op::Realpath, "."));
  if (reply.type != Op::Name) co_return fail(reply_failure(reply));
  PacketReader in(reply.body.data(), reply.body.size());
  auto count = in.u32();
  if (!count || *count == 0) co_return fail(sftp_error_to_core(SftpFailure::protocol("no file")));
  auto name = in.str();
  if (!name) co_return fail(sftp_error_to_core(SftpFailure::protocol("malformed SFTP name reply")));
  co_return *name;
}

Task<Result<std::vector<Entry>>> SftpFs::list(std::string path) {
  ZAV_CO_TRY(auto opened, co_await path_request(Op::Opendir, path));
  if (opened.type != Op::Handle) co_return fail(reply_failure(opened));
  PacketReader hin(opened.body.data(), opened.body.size());
  auto handle = hin.str();
  if (!handle) co_return fail(sftp_error_to_core(SftpFailure::protocol("malformed SFTP handle reply")));

  // READDIRs stay kReaddirsInFlight at a time in flight, so a large folder costs about one round
  // trip per that many chunks, and the server never waits for us between them.
  auto items = co_await read_dir_names(sftp_, path, *handle, kReaddirsInFlight, kListingEntryLimit);
  auto closed = co_await close_handle(*handle);
  if (!items) co_return fail(items.error());
  if (!closed) co_return fail(closed.error());

  std::vector<Entry> out;
  out.reserve(items->size());
  for (auto& item : *items) {
    if (!listable_name(item.filename)) continue;
    std::string child = path.ends_with('/') ? path + item.filename : path + "/" + item.filename;
    out.push_back(sftp_entry_from_attrs(std::move(item.filename), std::move(child), item.attrs));
  }
  co_return out;
}

Task<Result<Attrs>> SftpFs::lstat_attrs(std::string path) {
  ZAV_CO_TRY(auto reply, co_await path_request(Op::Lstat, path));
  if (reply.type != Op::Attrs) co_return fail(reply_failure(reply));
  PacketReader in(reply.body.data(), reply.body.size());
  auto attrs = in.attrs();
  if (!attrs) co_return fail(sftp_error_to_core(SftpFailure::protocol("malformed SFTP attributes reply")));
  co_return *attrs;
}

Task<Result<std::optional<Entry>>> SftpFs::stat(std::string path) {
  auto attrs = co_await lstat_attrs(path);
  if (!attrs) {
    if (attrs.error().is(CoreError::Kind::NotFound)) co_return std::optional<Entry>{};
    co_return fail(attrs.error());
  }
  co_return sftp_entry_from_attrs(file_name_of(path), path, *attrs);
}

Task<Status> SftpFs::mkdir(std::string path) {
  Builder build = [path](std::uint32_t id) {
    return PacketWriter(Op::Mkdir).u32(id).str(path).attrs({}).finish();
  };
  ZAV_CO_TRY(auto reply, co_await sftp_->request(std::move(build)));
  co_return expect_ok(reply);
}

Task<Status> SftpFs::remove_file(std::string path) {
  ZAV_CO_TRY(auto reply, co_await path_request(Op::Remove, path));
  co_return expect_ok(reply);
}

Task<Status> SftpFs::remove_dir(std::string path) {
  ZAV_CO_TRY(auto reply, co_await path_request(Op::Rmdir, path));
  co_return expect_ok(reply);
}

Task<Status> SftpFs::rename(std::string from, std::string to) {
  Builder build = [from, to](std::uint32_t id) {
    return PacketWriter(Op::Rename).u32(id).str(from).str(to).finish();
  };
  ZAV_CO_TRY(auto reply, co_await sftp_->request(std::move(build)));
  co_return expect_ok(reply);
}

FsFeatures SftpFs::features() const {
  const auto& offered = sftp_->extensions();
  return {.atomic_replace = offered.posix_rename,
          .hard_links = offered.hardlink,
          .fsync = offered.fsync,
          .stat_reads_small_files = true,
          .permissions = true,
          .owners = true,
          .modification_times = true,
          .exec = true};
}

Task<Status> SftpFs::replace(std::string from, std::string to) {
  if (!sftp_->extensions().posix_rename) co_return co_await RemoteFs::replace(std::move(from), std::move(to));
  Builder build = [from, to](std::uint32_t id) {
    return PacketWriter(Op::Extended).u32(id).str("posix-rename@openssh.com").str(from).str(to).finish();
  };
  ZAV_CO_TRY(auto reply, co_await sftp_->request(std::move(build)));
  co_return expect_ok(reply);
}

Task<Status> SftpFs::chmod(std::string path, std::uint32_t mode) {
  Attrs a;
  a.permissions = mode & 07777;
  Builder build = [path, a](std::uint32_t id) {
    return PacketWriter(Op::Setstat).u32(id).str(path).attrs(a).finish();
  };
  ZAV_CO_TRY(auto reply, co_await sftp_->request(std::move(build)));
  co_return expect_ok(reply);
}

Task<Status> SftpFs::chown(std::string path, std::optional<std::uint32_t> uid,
                           std::optional<std::uint32_t> gid) {
  ZAV_CO_TRY(auto now, co_await lstat_attrs(path));
  Attrs a;
  a.uid = uid ? uid : now.uid;
  a.gid = gid ? gid : now.gid;
  if (!a.uid || !a.gid) co_return fail(CoreError::protocol("the server reports no owner for " + path));
  Builder build = [path, a](std::uint32_t id) {
    return PacketWriter(Op::Setstat).u32(id).str(path).attrs(a).finish();
  };
  ZAV_CO_TRY(auto reply, co_await sftp_->request(std::move(build)));
  co_return expect_ok(reply);
}

Task<Result<std::string>> SftpFs::open_handle(std::string path, std::uint32_t flags) {
  Builder build = [path, flags](std::uint32_t id) {
    return PacketWriter(Op::Open).u32(id).str(path).u32(flags).attrs({}).finish();
  };
  ZAV_CO_TRY(auto reply, co_await sftp_->request(std::move(build)));
  if (reply.type != Op::Handle) co_return fail(reply_failure(reply));
  PacketReader in(reply.body.data(), reply.body.size());
  auto handle = in.str();
  if (!handle) co_return fail(sftp_error_to_core(SftpFailure::protocol("malformed SFTP handle reply")));
  co_return *handle;
}

Task<Status> SftpFs::close_handle(std::string handle) {
  ZAV_CO_TRY(auto reply, co_await path_request(Op::Close, std::move(handle)));
  co_return expect_ok(reply);
}

// A CLOSE whose answer nobody waits for (downloads ignore it).
void SftpFs::close_handle_later(std::string handle) {
  auto core = sftp_->core();
  sftp_->gate()->post([core, handle] { core->close_unanswered(handle); });
}

Task<Result<std::optional<std::uint64_t>>> SftpFs::handle_size(std::string handle) {
  ZAV_CO_TRY(auto reply, co_await path_request(Op::Fstat, std::move(handle)));
  if (reply.type != Op::Attrs) co_return fail(reply_failure(reply));
  PacketReader in(reply.body.data(), reply.body.size());
  auto attrs = in.attrs();
  if (!attrs) co_return fail(sftp_error_to_core(SftpFailure::protocol("malformed SFTP attributes reply")));
  co_return attrs->size;
}

Task<Result<std::uint64_t>> SftpFs::download(std::string path, std::uint64_t offset, ByteSink& sink,
                                             const CancellationToken& cancel) {
  if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
  ZAV_CO_TRY(auto handle, co_await open_handle(path, kOpenRead));
  // The size as opened spares a round trip at the end of small files; FSTAT travels with the reads.
  ReadPipeline reads(sftp_, handle, offset, std::nullopt, true);
  std::uint64_t total = 0;
  std::optional<CoreError> failure;
  for (;;) {
    auto chunk = co_await with_cancel(cancel, reads.next());
    if (!chunk) {
      failure = chunk.error();
      break;
    }
    if (chunk->empty()) break;
    const std::size_t n = chunk->size();
    // A sink that takes chunks (a streamed copy's pipe) gets the reply's buffer itself.
    Status wrote;
    if (sink.takes_chunks()) {
      OwnedChunk whole = OwnedChunk::of(std::move(chunk->buffer), chunk->at, n);
      Task<Status> put = sink.write_chunk(std::move(whole));
      wrote = co_await with_cancel(cancel, std::move(put));
    } else {
      wrote = co_await with_cancel(cancel, write_all(sink, chunk->bytes()));
    }
    if (!wrote) {
      failure = wrote.error();
      break;
    }
    total += n;
  }
  if (!failure) {
    auto flushed = co_await sink.flush();
    if (!flushed) failure = flushed.error();
  }
  close_handle_later(handle);
  if (failure) co_return fail(*failure);
  co_return total;
}

Task<Result<StatAndBytes>> SftpFs::stat_and_read(std::string path, std::uint64_t limit,
                                                 const CancellationToken& cancel) {
  if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
  Task<Result<StatAndBytes>> chain = read_small(sftp_, std::move(path), limit);
  co_return co_await with_cancel(cancel, std::move(chain));
}

Task<Result<Bytes>> SftpFs::preview(std::string path, std::uint64_t offset, std::uint64_t length) {
  length = std::min(length, kPreviewLimit);
  ZAV_CO_TRY(auto handle, co_await open_handle(path, kOpenRead));
  Bytes out;
  std::optional<CoreError> failure;
  if (length > 0) {
    ReadPipeline reads(sftp_, handle, offset, offset + length);
    while (out.size() < length) {
      auto chunk = co_await reads.next();
      if (!chunk) {
        failure = chunk.error();
        break;
      }
      if (chunk->empty()) break;
      std::size_t take = std::min<std::size_t>(chunk->size(), length - out.size());
      auto bytes = chunk->bytes();
      out.insert(out.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    }
  }
  close_handle_later(handle);
  if (failure) co_return fail(*failure);
  co_return out;
}

Task<Result<std::uint64_t>> SftpFs::upload(std::string path, std::uint64_t offset, ByteSource& source,
                                           const CancellationToken& cancel) {
  return upload_into(std::move(path), offset, source, cancel, std::nullopt);
}

Task<Result<std::uint64_t>> SftpFs::upload_and_rename(std::string staging, std::string path,
                                                      ByteSource& source, const CancellationToken& cancel) {
  return upload_into(std::move(staging), 0, source, cancel, std::move(path));
}

Task<Result<std::uint64_t>> SftpFs::upload_into(std::string path, std::uint64_t offset, ByteSource& source,
                                                const CancellationToken& cancel,
                                                std::optional<std::string> rename_to) {
  if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
  std::uint32_t flags = offset == 0 ? (kOpenWrite | kOpenCreat | kOpenTrunc) : kOpenWrite;
  // A new file from a source that copies its bytes out (memory, a file read in batches): the OPEN
  // goes at once and the source is read meanwhile; bytes that fit one WRITE go with the end.
  std::string handle;
  Bytes first;
  if (offset == 0 && !source.lends_chunks()) {
    OpenAhead ahead(sftp_, path, flags);
    // One byte more than a WRITE holds tells whether the source ends within one. Not cleared: a
    // small file would pay for zeroing the whole of it.
    const std::size_t one_write = sftp_->core()->write_chunk();
    const std::size_t room_size = one_write + 1;
    std::unique_ptr<std::uint8_t[]> room(new std::uint8_t[room_size]);
    std::size_t have = 0;
    bool ended = false;
    while (have < room_size && !ended) {
      std::span<std::uint8_t> rest(room.get() + have, room_size - have);
      ZAV_CO_TRY(std::size_t n, co_await with_cancel(cancel, source.read(rest)));
      ended = n == 0;
      have += n;
    }
    first.assign(room.get(), room.get() + have);
    if (ended && have <= one_write) {
      std::function<std::vector<Builder>(const std::string&)> ending =
          [this, path, rename_to](const std::string& h) { return ending_requests(h, path, rename_to); };
      ZAV_CO_TRY(auto done, co_await ahead.write_and_end(std::move(first), std::move(ending)));
      ZAV_CO_TRY_VOID(co_await upload_outcome(std::move(done.written), std::move(done.replies), rename_to));
      co_return have;
    }
    ZAV_CO_TRY(handle, co_await ahead.handle());
  } else {
    ZAV_CO_TRY(handle, co_await open_handle(path, flags));
  }
  std::optional<CoreError> failure;
  if (offset > 0) {
    // Continue only what really is there: writing past the end would leave a hole of zeros.
    auto size = co_await handle_size(handle);
    if (!size)
      failure = size.error();
    else if (!*size || **size < offset)
      failure = CoreError::invalid(fmt::format("cannot continue {} at byte {}: it holds only {} bytes", path,
                                               offset, size->value_or(0)));
    else if (**size > offset) {
      Attrs cut;
      cut.size = offset;
      Builder build = [handle, cut](std::uint32_t id) {
        return PacketWriter(Op::Fsetstat).u32(id).str(handle).attrs(cut).finish();
      };
      auto reply = co_await sftp_->request(std::move(build));
      if (!reply)
        failure = reply.error();
      else if (auto ok = expect_ok(*reply); !ok)
        failure = ok.error();
    }
  }
  std::uint64_t total = 0;
  if (!failure) {
    WritePipeline writes(sftp_, handle, offset);
    // Two awaits, not one inside ?: (g++ 12 destroys the temporaries of such a choice twice).
    Status sent;
    std::optional<HeldWrite> last;
    // What was read while the OPEN travelled goes first.
    for (std::size_t at = 0; at < first.size() && sent; at += writes.chunk_size()) {
      const std::size_t len = std::min(writes.chunk_size(), first.size() - at);
      auto packet = writes.packet_buffer(len);
      std::memcpy(writes.room(packet).data(), first.data() + at, len);
      sent = co_await send_packet(writes, std::move(packet), len, cancel);
      if (sent) total += len;
    }
    if (sent && source.lends_chunks())
      sent = co_await send_lent_chunks(source, writes, total, cancel, last);
    else if (sent)
      sent = co_await send_batches(source, writes, total, cancel, last);
    // The last write rides with the end (one wake-up of the loop, one send for a small file), unless
    // it has to wait for room.
    std::function<void()> last_write;
    if (sent && last) {
      last_write = writes.hand_over(last->packet, last->len);
      if (!last_write) sent = co_await send_packet(writes, std::move(last->packet), last->len, cancel);
    }
    if (!sent) failure = sent.error();
    // Outstanding writes are answered before the handle closes, also after a failure.
    if (failure) (void)co_await writes.finish();
    if (!failure) {
      // Every byte handed over: the end goes right behind the writes (the server takes a handle's
      // requests in order): fsync where offered (on the server's disk before the file is put in
      // place), CLOSE, and the rename asked for.
      auto ended = co_await end_upload(writes, handle, path, rename_to, std::move(last_write));
      if (!ended) co_return fail(std::move(ended.error()));
      co_return total;
    }
  }
  auto closed = co_await close_handle(handle);
  if (failure) co_return fail(*failure);
  if (!closed) co_return fail(CoreError::io_error(IoError{IoKind::Other, closed.error().message()}));
  co_return total;
}

std::vector<Builder> SftpFs::ending_requests(const std::string& handle, const std::string& path,
                                             const std::optional<std::string>& rename_to) const {
  std::vector<Builder> ending;
  if (sftp_->extensions().fsync)
    ending.push_back([handle](std::uint32_t id) {
      return PacketWriter(Op::Extended).u32(id).str("fsync@openssh.com").str(handle).finish();
    });
  ending.push_back(
      [handle](std::uint32_t id) { return PacketWriter(Op::Close).u32(id).str(handle).finish(); });
  if (rename_to)
    ending.push_back([path, to = *rename_to](std::uint32_t id) {
      return PacketWriter(Op::Rename).u32(id).str(path).str(to).finish();
    });
  return ending;
}

Task<Status> SftpFs::end_upload(WritePipeline& writes, std::string handle, std::string path,
                                std::optional<std::string> rename_to, std::function<void()> last_write) {
  auto replies = co_await sftp_->requests(ending_requests(handle, path, rename_to), std::move(last_write));
  auto written = co_await writes.finish();
  if (!replies) co_return fail(std::move(replies.error()));
  co_return co_await upload_outcome(std::move(written), std::move(*replies), std::move(rename_to));
}

Task<Status> SftpFs::upload_outcome(Status written, std::vector<Result<Reply>> replies,
                                    std::optional<std::string> rename_to) {
  // The data's fate: the first failure of the writes, the fsync, the close.
  std::optional<CoreError> failure;
  if (!written) failure = written.error();
  const std::size_t closed_at = sftp_->extensions().fsync ? 1 : 0;
  for (std::size_t i = 0; i <= closed_at && !failure; ++i) {
    auto ok = replies[i] ? expect_ok(*replies[i]) : Status(fail(replies[i].error()));
    if (!ok)
      failure =
          i == closed_at ? CoreError::io_error(IoError{IoKind::Other, ok.error().message()}) : ok.error();
  }
  if (!rename_to) {
    if (failure) co_return fail(std::move(*failure));
    co_return Status{};
  }
  auto& rename_reply = replies.back();
  Status renamed = rename_reply ? expect_ok(*rename_reply) : Status(fail(rename_reply.error()));
  if (!failure) co_return renamed;
  // The rename went through behind data that did not: nothing broken stays under the name, which
  // was free (a plain rename never replaces).
  if (renamed) {
    auto removed = co_await remove_file(*rename_to);
    if (!removed)
      co_return fail(
          CoreError::transfer(fmt::format("{} (and {} could not be removed: {})", failure->message(),
                                          *rename_to, removed.error().message())));
  }
  co_return fail(std::move(*failure));
}

bool SftpFs::is_connected() const {
  // A closed SFTP channel (its server process gone) cannot serve anything: reconnect.
  if (!sftp_ || !sftp_->is_open()) return false;
  if (!session_ || !session_->is_connected()) return false;
  return !jump_ || jump_->is_connected();
}

Task<Status> SftpFs::close() {
  (void)co_await sftp_->close();
  if (session_) (void)co_await session_->disconnect();
  if (jump_) (void)co_await jump_->disconnect();
  co_return Status{};
}

Task<Result<ExecOutput>> SftpFs::exec(std::string command) {
  return ssh::run_exec(session_, std::move(command));
}

Task<Result<TerminalHandle>> SftpFs::open_terminal(std::uint32_t cols, std::uint32_t rows) {
  return ssh::open_shell(session_, cols, rows);
}

}  // namespace zav::sftp
