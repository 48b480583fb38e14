#include "core/fs/ftp/ftp_fs.hpp"

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <charconv>

#include "core/fs/copy.hpp"
#include "core/fs/ftp/ftp_listing.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"

namespace zav::ftp {
namespace {

// The data connection as the copy loop's source or sink; no buffer of its own. The copy loop runs
// on the caller's executor, where the caller's own source or sink was made (the engine's are made
// for one executor), and each read or write of the connection hops to the session's strand.
class DataSource final : public ByteSource {
 public:
  DataSource(FtpStream& s, const Strand& strand) : s_(s), strand_(strand) {}
  Task<Result<std::size_t>> read(std::span<std::uint8_t> buf) override {
    auto reading = s_.read_some(buf);
    if (strand_.running_in_this_thread()) co_return co_await std::move(reading);
    co_return co_await asio::co_spawn(strand_, std::move(reading), asio::use_awaitable);
  }

 private:
  FtpStream& s_;
  Strand strand_;
};

class DataSink final : public ByteSink {
 public:
  DataSink(FtpStream& s, const Strand& strand) : s_(s), strand_(strand) {}
  Task<Result<std::size_t>> write(std::span<const std::uint8_t> data) override {
    auto writing = s_.write_all(data);
    if (strand_.running_in_this_thread())
      ZAV_CO_TRY_VOID(co_await std::move(writing));
    else
      ZAV_CO_TRY_VOID(co_await asio::co_spawn(strand_, std::move(writing), asio::use_awaitable));
    co_return data.size();
  }
  Task<Status> flush() override { co_return Status{}; }

 private:
  FtpStream& s_;
  Strand strand_;
};

Task<Result<AsyncMutex::Guard>> take(AsyncMutex& lock) {
  auto locked = co_await lock.lock(asio::as_tuple(asio::use_awaitable));
  if (std::get<0>(locked)) co_return fail(CoreError::cancelled());
  co_return std::move(std::get<1>(locked));
}

// The most an upload sends before the server has said it takes the data: within the smallest
// send buffer a connection starts with, so that writing it never waits on the server.
constexpr std::size_t kEarlyUploadLimit = 16 * 1024;

bool has_line_break(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

FtpFs::FtpFs(std::string label, std::string home, FtpSessionPtr session, bool use_mlsd, bool use_mlst)
    : label_(std::move(label)),
      home_(std::move(home)),
      session_(std::move(session)),
      use_mlsd_(use_mlsd),
      use_mlst_(use_mlst) {}

FtpFs::~FtpFs() = default;

// The body, then rest for the session's idle watch, both on the session's strand.
template <class T>
Task<T> rest_after(FtpSession& session, Task<T> body) {
  T out = co_await std::move(body);
  session.rest();
  co_return out;
}

template <class T>
Task<T> FtpFs::on_strand(Task<T> body) {
  auto whole = rest_after(*session_, std::move(body));
  co_return co_await asio::co_spawn(session_->strand(), std::move(whole), asio::use_awaitable);
}

Task<Result<std::string>> FtpFs::home() {
  co_return home_;
}

Task<Result<std::vector<Entry>>> FtpFs::read_listing(std::string_view verb, std::string path) {
  std::vector<Entry> entries;
  const bool mlsd = verb == "MLSD";
  const int year = current_utc_year();
  const std::size_t limit = session_->options().listing_entry_limit;
  // Each line becomes its entry as it arrives: memory goes to the entries kept, never the bytes.
  const ListingLines::Take take = [&](std::string_view line) -> Status {
    auto e = ftp_entry_from_line(path, line, mlsd, year);
    if (!e) return {};
    if (entries.size() >= limit)
      return fail(CoreError::protocol(fmt::format("{} lists more than {} entries", path, limit)));
    entries.push_back(std::move(*e));
    return {};
  };
  ZAV_CO_TRY_VOID(co_await session_->list_lines(verb, path, take));
  co_return entries;
}

// CWD into `path` and back home, asked together: the first reply says whether it is a folder.
Task<Result<FtpReply>> FtpFs::look_into(const std::string& path) {
  const FtpSession::Command both[] = {{"CWD", path}, {"CWD", home_}};
  ZAV_CO_TRY(std::vector<FtpReply> replies, co_await session_->pipeline(both));
  if (replies[1].code != 250 && replies[1].code != 200) co_return fail(session_->reply_error(replies[1]));
  co_return std::move(replies[0]);
}

// A listing the server refused with a reply other than "not found" (450 is common for a missing
// folder): whether the folder is there decides between not found and the refusal itself.
Task<CoreError> FtpFs::listing_refusal(const std::string& path, CoreError refused) {
  if (refused.is(CoreError::Kind::NotFound) || path.empty() || !session_->connected()) co_return refused;
  if (!refused.is(CoreError::Kind::Transfer) && !refused.is(CoreError::Kind::Storage)) co_return refused;
  auto cwd = co_await look_into(path);
  if (!cwd) co_return refused;
  if (cwd->code == 250 || cwd->code == 200) co_return refused;
  CoreError why = session_->reply_error(*cwd);
  if (why.is(CoreError::Kind::Permission)) co_return why;
  co_return CoreError::not_found(path);
}

Task<Result<std::vector<Entry>>> FtpFs::list_locked(std::string path) {
  if (use_mlsd_) {
    auto listed = co_await read_listing("MLSD", path);
    if (listed) co_return listed;
    // A missing folder is missing whichever listing asks; other refusals may be MLSD's own.
    if (is_not_found(listed.error()) || !session_->connected()) co_return listed;
  }
  auto listed = co_await read_listing("LIST", path);
  if (!listed) {
    CoreError why = co_await listing_refusal(path, std::move(listed.error()));
    co_return fail(std::move(why));
  }
  auto entries = std::move(*listed);
  // LIST of a missing path or of a file succeeds on many servers (an empty listing, or the file's
  // own line): only then ask whether the path is a folder at all.
  const bool doubtful = entries.empty() || (entries.size() == 1 && !entries[0].is_dir() &&
                                            entries[0].name == file_name_of(path));
  if (doubtful && !path.empty()) {
    ZAV_CO_TRY(FtpReply cwd, co_await look_into(path));
    if (cwd.code != 250 && cwd.code != 200) co_return fail(session_->reply_error(cwd));
  }
  co_return entries;
}

Task<Result<std::vector<Entry>>> FtpFs::list_body(std::string path) {
  ZAV_CO_TRY(auto guard, co_await take(lock_));
  co_return co_await list_locked(std::move(path));
}

Task<Result<std::vector<Entry>>> FtpFs::list(std::string path) {
  auto body = list_body(std::move(path));
  co_return co_await on_strand(std::move(body));
}

// Answers from the path itself where the server can tell (`answered` set); a folder, or a server
// without MLST and SIZE, leaves it to the parent's listing. Listing the parent of each file costs a
// whole folder's listing per look-up, which a folder of thousands of files cannot afford.
Task<Result<std::optional<Entry>>> FtpFs::stat_quickly(const std::string& path, bool& answered,
                                                       bool ask_passive) {
  answered = false;
  const std::string parent = remote_parent(path);
  const std::string name = file_name_of(path);
  if (use_mlst_) {
    const FtpSession::Command look[] = {{"MLST", path}};
    ZAV_CO_TRY(std::vector<FtpReply> replies, co_await session_->pipeline(look, ask_passive));
    if (ask_passive) watch_held_passive();
    const FtpReply& reply = replies[0];
    if (reply.code == 550) {
      answered = true;
      co_return std::optional<Entry>{};
    }
    if (reply.code != 250 || reply.lines.size() < 3) co_return std::optional<Entry>{};
    std::string_view line = reply.lines[1];
    if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    auto facts = parse_mlsd_line(line);
    if (!facts) co_return std::optional<Entry>{};
    facts->name = name;
    answered = true;
    co_return entry_from_facts(parent, std::move(*facts));
  }
  // SIZE answers for a file, CWD for a folder, and the second CWD goes back: asked together, in one
  // round trip (the CWDs cost nothing where SIZE finds a file).
  const FtpSession::Command looks[] = {{"SIZE", path}, {"CWD", path}, {"CWD", home_}};
  ZAV_CO_TRY(std::vector<FtpReply> replies, co_await session_->pipeline(looks, ask_passive));
  if (ask_passive) watch_held_passive();
  const FtpReply& size = replies[0];
  const FtpReply& cwd = replies[1];
  if (replies[2].code != 250 && replies[2].code != 200) co_return fail(session_->reply_error(replies[2]));
  if (size.code == 550) {
    // No file there; a folder answers CWD. Its times and modes would cost the parent's listing,
    // which callers walking a path (create_dir_all) cannot afford: the folder is reported bare.
    answered = true;
    if (cwd.code != 250 && cwd.code != 200) co_return std::optional<Entry>{};
    if (!check_entry_name(name)) co_return std::optional<Entry>{};
    Entry folder;
    folder.name = name;
    folder.path = ftp_join(parent, name);
    folder.kind = EntryKind::Dir;
    folder.hidden = name.front() == '.';
    co_return std::optional<Entry>(std::move(folder));
  }
  if (size.code != 213) co_return std::optional<Entry>{};
  // A file: its own listing line, over the control connection (STAT) where the server has it,
  // else through a data connection (LIST).
  std::vector<std::string> lines;
  ZAV_CO_TRY(FtpReply status, co_await session_->command("STAT", path));
  if (status.code >= 211 && status.code <= 213 && status.lines.size() >= 3) {
    for (std::size_t i = 1; i + 1 < status.lines.size(); ++i) {
      std::string_view line = status.lines[i];
      while (!line.empty() && line.front() == ' ')
        line.remove_prefix(1);
      if (!line.empty()) lines.emplace_back(line);
    }
  } else {
    // Its own line is all that is wanted: a second one already decides, so no more are kept.
    const ListingLines::Take keep = [&lines](std::string_view line) -> Status {
      if (lines.size() < 2) lines.emplace_back(line);
      return {};
    };
    ZAV_CO_TRY_VOID(co_await session_->list_lines("LIST", path, keep));
  }
  if (lines.size() != 1) co_return std::optional<Entry>{};
  auto facts = parse_list_line(lines[0], current_utc_year());
  if (!facts || facts->kind == EntryKind::Dir || (facts->name != name && facts->name != path))
    co_return std::optional<Entry>{};
  facts->name = name;
  answered = true;
  co_return entry_from_facts(parent, std::move(*facts));
}

Task<Result<std::optional<Entry>>> FtpFs::stat_body(std::string path, bool ask_passive) {
  ZAV_CO_TRY(auto guard, co_await take(lock_));
  bool answered = false;
  ZAV_CO_TRY(auto quick, co_await stat_quickly(path, answered, ask_passive));
  if (answered) co_return quick;
  const std::string name = file_name_of(path);
  auto listed = co_await list_locked(remote_parent(path));
  if (!listed) {
    if (listed.error().is(CoreError::Kind::NotFound)) co_return std::optional<Entry>{};
    co_return fail(listed.error());
  }
  for (Entry& e : *listed)
    if (e.name == name) co_return std::optional<Entry>(std::move(e));
  co_return std::optional<Entry>{};
}

Task<Result<std::optional<Entry>>> FtpFs::stat(std::string path) {
  if (path == "/") {
    Entry root;
    root.name = "/";
    root.path = "/";
    root.kind = EntryKind::Dir;
    co_return std::optional<Entry>(std::move(root));
  }
  auto body = stat_body(std::move(path), false);
  co_return co_await on_strand(std::move(body));
}

Task<Result<std::optional<Entry>>> FtpFs::stat_before_write(std::string path, bool) {
  if (path == "/") co_return co_await stat(std::move(path));
  auto body = stat_body(std::move(path), true);
  co_return co_await on_strand(std::move(body));
}

void FtpFs::watch_held_passive() {
  if (watching_ || !session_->passive_held_since()) return;
  std::weak_ptr<FtpFs> weak = weak_from_this();
  if (weak.expired()) return;
  watching_ = true;
  asio::co_spawn(session_->strand(), watch_passive(std::move(weak)), asio::detached);
}

// Runs on the session's strand while a passive port is held; holds this object only while it
// gives one up, so a site closed meanwhile ends it.
Task<void> FtpFs::watch_passive(std::weak_ptr<FtpFs> weak) {
  for (;;) {
    std::chrono::steady_clock::duration wait{};
    {
      auto self = weak.lock();
      if (!self) co_return;
      auto since = self->session_->passive_held_since();
      if (!since || !self->session_->connected()) {
        self->watching_ = false;
        co_return;
      }
      const auto age = std::chrono::steady_clock::now() - *since;
      if (age >= kPassiveHeldFor) {
        auto guard = co_await take(self->lock_);
        if (!guard) {
          self->watching_ = false;
          co_return;
        }
        // Taken meanwhile, or asked for again: the newer one is waited for.
        auto still = self->session_->passive_held_since();
        if (still && std::chrono::steady_clock::now() - *still >= kPassiveHeldFor) {
          co_await self->session_->give_up_passive();
          self->session_->rest();
        }
        continue;
      }
      wait = kPassiveHeldFor - age;
    }
    asio::steady_timer timer(co_await asio::this_coro::executor, wait);
    (void)co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

Task<Status> FtpFs::simple_body(std::string verb, std::string path, unsigned ok, unsigned also) {
  ZAV_CO_TRY(auto guard, co_await take(lock_));
  ZAV_CO_TRY_VOID(co_await session_->expect(verb, path, ok, also));
  co_return Status{};
}

Task<Status> FtpFs::simple(std::string verb, std::string path, unsigned ok, unsigned also) {
  auto body = simple_body(std::move(verb), std::move(path), ok, also);
  co_return co_await on_strand(std::move(body));
}

Task<Status> FtpFs::mkdir_body(std::string path) {
  ZAV_CO_TRY(auto guard, co_await take(lock_));
  ZAV_CO_TRY(FtpReply reply, co_await session_->command("MKD", path));
  if (reply.code == 257 || reply.code == 200) co_return Status{};
  CoreError refused = session_->reply_error(reply);
  // Servers word a taken name every way (550 "File exists", "Create directory operation
  // failed", …), and a 550 reads as "not found": the path itself tells.
  if (session_->connected()) {
    bool answered = false;
    auto there = co_await stat_quickly(path, answered);
    if (there && *there) co_return fail(CoreError::storage(fmt::format("{}: already exists", path)));
  }
  co_return fail(std::move(refused));
}

Task<Status> FtpFs::mkdir(std::string path) {
  auto body = mkdir_body(std::move(path));
  co_return co_await on_strand(std::move(body));
}

Task<Status> FtpFs::remove_file(std::string path) {
  return simple("DELE", std::move(path), 250, 200);
}

Task<Status> FtpFs::remove_dir(std::string path) {
  return simple("RMD", std::move(path), 250, 200);
}

Task<Status> FtpFs::chmod(std::string path, std::uint32_t mode) {
  if (has_line_break(path)) co_return fail(CoreError::path("line breaks are not allowed in names"));
  std::string text = fmt::format("CHMOD {:o} {}", mode & 07777, path);
  co_return co_await simple("SITE", std::move(text), 200);
}

Task<Status> FtpFs::rename_body(std::string from, std::string to) {
  ZAV_CO_TRY(auto guard, co_await take(lock_));
  // A target RNTO could not carry must not leave a RNFR pending on the server.
  ZAV_CO_TRY_VOID(check_argument(to));
  // Both at once: a refused RNFR leaves nothing pending, so the RNTO behind it only fails (503).
  const FtpSession::Command both[] = {{"RNFR", from}, {"RNTO", to}};
  ZAV_CO_TRY(std::vector<FtpReply> replies, co_await session_->pipeline(both));
  if (replies[0].code != 350) co_return fail(session_->reply_error(replies[0]));
  if (replies[1].code != 250 && replies[1].code != 200) co_return fail(session_->reply_error(replies[1]));
  co_return Status{};
}

Task<Status> FtpFs::rename(std::string from, std::string to) {
  auto body = rename_body(std::move(from), std::move(to));
  co_return co_await on_strand(std::move(body));
}

Task<Result<DataStream>> FtpFs::start_download(std::string path, std::uint64_t offset) {
  ZAV_CO_TRY(DataStream data, co_await session_->start_transfer("RETR", path, offset, false));
  data.stream->gather_reads();
  co_return data;
}

// The transfer's end: its final reply read, or (`whole` false) the data connection dropped.
Task<Status> FtpFs::end_transfer(DataStream data, bool whole) {
  if (whole) co_return co_await session_->finish(std::move(data));
  co_await session_->abandon(std::move(data));
  co_return Status{};
}

// The exchanges on the session's strand; the copy into the caller's sink here, on the caller's.
Task<Result<std::uint64_t>> FtpFs::download(std::string path, std::uint64_t offset, ByteSink& sink,
                                            const CancellationToken& cancel) {
  ZAV_CO_TRY(auto guard, co_await take(lock_));
  if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
  auto starting = start_download(std::move(path), offset);
  ZAV_CO_TRY(DataStream data, co_await on_strand(std::move(starting)));
  DataSource source(*data.stream, session_->strand());
  auto copied = co_await copy_stream(source, sink, cancel);
  auto ending = end_transfer(std::move(data), bool(copied));
  Status ended = co_await on_strand(std::move(ending));
  if (!copied) co_return fail(std::move(copied.error()));
  ZAV_CO_TRY_VOID(std::move(ended));
  co_return *copied;
}

Task<Result<Bytes>> FtpFs::preview_body(std::string path, std::uint64_t offset, std::uint64_t length) {
  ZAV_CO_TRY(auto guard, co_await take(lock_));
  const std::uint64_t limit = std::min(length, kPreviewLimit);
  ZAV_CO_TRY(DataStream data, co_await session_->start_transfer("RETR", path, offset, false));
  DataSource source(*data.stream, session_->strand());
  auto read = co_await read_up_to(source, limit);
  // Fewer bytes than asked: the file ended and the transfer's own reply says whether it was
  // whole. All of them: the rest of the file is not wanted, so the transfer is aborted.
  if (!read || read->size() >= limit) {
    co_await session_->abandon(std::move(data));
    co_return read;
  }
  ZAV_CO_TRY_VOID(co_await session_->finish(std::move(data)));
  co_return read;
}

Task<Result<Bytes>> FtpFs::preview(std::string path, std::uint64_t offset, std::uint64_t length) {
  auto body = preview_body(std::move(path), offset, length);
  co_return co_await on_strand(std::move(body));
}

Task<Status> FtpFs::check_append_size(const std::string& path, std::uint64_t offset) {
  std::optional<std::uint64_t> size;
  auto reply = co_await session_->command("SIZE", path);
  if (!reply) co_return fail(reply.error());
  if (reply->code == 213) {
    std::uint64_t v = 0;
    const std::string& t = reply->text;
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    if (r.ec == std::errc{}) size = v;
  }
  if (!size) {
    // No SIZE on this server: the parent's listing tells.
    ZAV_CO_TRY(auto entries, co_await list_locked(remote_parent(path)));
    const std::string name = file_name_of(path);
    for (const Entry& e : entries)
      if (e.name == name && e.kind == EntryKind::File) size = e.size;
  }
  if (size == offset) co_return Status{};
  // Shorter (or missing): no later attempt makes it longer. Longer: APPE would double a piece, and
  // FTP cannot cut a file; another attempt that starts from the server's size may succeed.
  if (!size || *size < offset)
    co_return fail(CoreError::invalid(fmt::format("cannot continue {} at byte {}: it holds only {} bytes",
                                                  path, offset, size.value_or(0))));
  co_return fail(CoreError::transfer(
      fmt::format("cannot continue {} at byte {}: the server holds {} bytes", path, offset, *size)));
}

Task<Result<DataStream>> FtpFs::start_upload(std::string path, std::uint64_t offset) {
  if (offset > 0) ZAV_CO_TRY_VOID(co_await check_append_size(path, offset));
  co_return co_await session_->start_transfer(offset == 0 ? "STOR" : "APPE", path, 0, true, true);
}

// A small upload's bytes and the transfer's end, in one visit to the strand.
Task<Result<std::uint64_t>> FtpFs::send_and_finish(DataStream data, Bytes bytes) {
  Status wrote = co_await data.stream->write_all(bytes);
  // Written or not, the data connection is closed properly: the server keeps what it got.
  Status ended = co_await session_->finish(std::move(data));
  ZAV_CO_TRY_VOID(std::move(wrote));
  ZAV_CO_TRY_VOID(std::move(ended));
  co_return bytes.size();
}

// The rest of the upload's bytes, read from the caller's source on the caller's executor, after
// `head` (read already). A data connection opened early is first waited on: its preliminary reply
// comes before more than kEarlyUploadLimit bytes go out, so a refused command never leaves a writer
// waiting on a connection nobody reads.
Task<Result<std::uint64_t>> FtpFs::send_data(DataStream& data, Bytes head, ByteSource& source,
                                             const CancellationToken& cancel) {
  DataSink sink(*data.stream, session_->strand());
  if (!data.opened) {
    auto opening = session_->opened(data);
    ZAV_CO_TRY_VOID(co_await on_strand(std::move(opening)));
  }
  ZAV_CO_TRY_VOID(co_await write_all(sink, head));
  ZAV_CO_TRY(std::uint64_t rest, co_await copy_stream(source, sink, cancel));
  co_return head.size() + rest;
}

Task<Result<std::uint64_t>> FtpFs::upload(std::string path, std::uint64_t offset, ByteSource& source,
                                          const CancellationToken& cancel) {
  ZAV_CO_TRY(auto guard, co_await take(lock_));
  if (cancel.is_cancelled()) co_return fail(CoreError::cancelled());
  auto starting = start_upload(std::move(path), offset);
  ZAV_CO_TRY(DataStream data, co_await on_strand(std::move(starting)));
  Result<std::uint64_t> copied = 0;
  if (data.opened) {
    Bytes none;
    copied = co_await send_data(data, std::move(none), source, cancel);
  } else {
    // Opened early: a source that ends within kEarlyUploadLimit goes out at once (the kernel's
    // buffers take it whatever the server says), with the transfer's end in the same visit.
    auto head = co_await read_up_to(source, kEarlyUploadLimit + 1);
    if (!head) {
      copied = fail(std::move(head.error()));
    } else if (cancel.is_cancelled()) {
      copied = fail(CoreError::cancelled());
    } else if (head->size() <= kEarlyUploadLimit) {
      auto sending = send_and_finish(std::move(data), std::move(*head));
      co_return co_await on_strand(std::move(sending));
    } else {
      copied = co_await send_data(data, std::move(*head), source, cancel);
    }
  }
  // A source that broke: the data connection is closed properly, so the server keeps every byte it
  // gave (dropped at once, a TLS connection loses what was still in flight). A cancel drops it.
  const bool whole = copied || !copied.error().is(CoreError::Kind::Cancelled);
  auto ending = end_transfer(std::move(data), whole);
  Status ended = co_await on_strand(std::move(ending));
  if (!copied) co_return fail(std::move(copied.error()));
  ZAV_CO_TRY_VOID(std::move(ended));
  co_return *copied;
}

Task<Status> FtpFs::close_body() {
  ZAV_CO_TRY(auto guard, co_await take(lock_));
  (void)co_await session_->quit();
  co_return Status{};
}

Task<Status> FtpFs::close() {
  auto body = close_body();
  co_return co_await on_strand(std::move(body));
}

}  // namespace zav::ftp
