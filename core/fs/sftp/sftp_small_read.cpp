#include "core/fs/sftp/sftp_small_read.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "core/fs/sftp/sftp_entry.hpp"
#include "core/net/ssh/ssh_loop.hpp"
#include "core/paths.hpp"

namespace zav::sftp {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The chain's state, on the loop thread only. Each reply sends the next request or answers.
struct Chain : std::enable_shared_from_this<Chain> {
  std::shared_ptr<SftpCore> core;
  std::string path;
  std::uint64_t limit = 0;
  ssh::CompletionPtr<StatAndBytes> done;
  StatAndBytes out;
  std::uint64_t size = 0;  // as the look saw it
  std::string handle;
  Bytes data;
  // The READ of one byte at the looked size, sent with the last READ of the data (no round trip of
  // its own): a byte there shows the file grew after the look.
  bool probe_sent = false, probe_answered = false;
  std::optional<std::uint8_t> beyond;
  bool data_ended = false;

  // Sends the request `build` makes; its reply goes to `next`.
  void send(const std::function<Bytes(std::uint32_t)>& build, void (Chain::*next)(ReplyResult)) {
    auto id = core->next_id();
    core->submit(id, build(id),
                 [self = shared_from_this(), next](ReplyResult r) { ((*self).*next)(std::move(r)); });
  }

  void start() {
    send([this](std::uint32_t id) { return PacketWriter(Op::Lstat).u32(id).str(path).finish(); },
         &Chain::looked);
  }

  void looked(ReplyResult r) {
    if (done->done()) return;
    if (!r) return answer(fail(sftp_error_to_core(r.error())));
    if (r->type != Op::Attrs) {
      CoreError why = reply_failure(*r);
      if (why.is(CoreError::Kind::NotFound)) return answer(std::move(out));
      return answer(fail(std::move(why)));
    }
    PacketReader in(r->body.data(), r->body.size());
    auto attrs = in.attrs();
    if (!attrs)
      return answer(fail(sftp_error_to_core(SftpFailure::protocol("malformed SFTP attributes reply"))));
    out.entry = sftp_entry_from_attrs(file_name_of(path), path, *attrs);
    // Without a size the end is unknown here: the caller reads the file its usual way.
    if (out.entry->kind != EntryKind::File || !attrs->size || *attrs->size > limit)
      return answer(std::move(out));
    size = *attrs->size;
    send(
        [this](std::uint32_t id) {
          return PacketWriter(Op::Open).u32(id).str(path).u32(kOpenRead).attrs({}).finish();
        },
        &Chain::opened);
  }

  void opened(ReplyResult r) {
    if (r && r->type == Op::Handle) {
      PacketReader in(r->body.data(), r->body.size());
      if (auto h = in.str()) handle = std::move(*h);
      // A cancel that came before the handle: the file is closed at once.
      if (done->done()) return close();
      if (handle.empty())
        return answer(fail(sftp_error_to_core(SftpFailure::protocol("malformed SFTP handle reply"))));
      data.reserve(static_cast<std::size_t>(size));
      return read_on();
    }
    if (done->done()) return;
    answer(fail(r ? reply_failure(*r) : sftp_error_to_core(r.error())));
  }

  void read_on() {
    if (data.size() >= size) {
      if (!probe_sent) send_probe();
      if (probe_answered) finish();
      return;
    }
    const auto at = static_cast<std::uint64_t>(data.size());
    const auto len = static_cast<std::uint32_t>(std::min<std::uint64_t>(core->read_chunk(), size - at));
    auto id = core->next_id();
    core->submit(id, PacketWriter(Op::Read).u32(id).str(handle).u64(at).u32(len).finish(),
                 [self = shared_from_this(), len](ReplyResult r) { self->got(len, std::move(r)); });
    if (at + len >= size && !probe_sent) send_probe();
  }

  void send_probe() {
    probe_sent = true;
    auto id = core->next_id();
    core->submit(id, PacketWriter(Op::Read).u32(id).str(handle).u64(size).u32(1).finish(),
                 [self = shared_from_this()](ReplyResult r) { self->probed(std::move(r)); });
  }

  void probed(ReplyResult r) {
    if (done->done()) return close();
    probe_answered = true;
    if (!r) return stop(sftp_error_to_core(r.error()));
    if (r->type == Op::Data) {
      PacketReader in(r->body.data(), r->body.size());
      auto bytes = in.str_view();
      if (!bytes || bytes->second > 1)
        return stop(sftp_error_to_core(SftpFailure::protocol("malformed SFTP data reply")));
      if (bytes->second == 1) beyond = static_cast<std::uint8_t>(*bytes->first);
    } else if (status_code(*r) != kFxEof) {
      return stop(reply_failure(*r));
    }
    // The data may still be on its way (a short reply asked for the rest).
    if (data.size() >= size || data_ended) finish();
  }

  void got(std::uint32_t len, ReplyResult r) {
    if (done->done()) return close();
    if (!r) return stop(sftp_error_to_core(r.error()));
    if (r->type == Op::Data) {
      PacketReader in(r->body.data(), r->body.size());
      auto bytes = in.str_view();
      if (!bytes || bytes->second > len)
        return stop(sftp_error_to_core(SftpFailure::protocol("malformed SFTP data reply")));
      // Nothing more: the file shrank since the look, and the caller sees the shorter size.
      if (bytes->second == 0) return data_end();
      data.insert(data.end(), bytes->first, bytes->first + bytes->second);
      return read_on();  // a short reply asks for the rest
    }
    if (status_code(*r) == kFxEof) return data_end();
    stop(reply_failure(*r));
  }

  // The file ended before the looked size (it shrank): the probe's answer is not waited for.
  void data_end() {
    data_ended = true;
    finish();
  }

  void finish() {
    if (done->done()) return;
    close();
    // The byte beyond counts only after every byte up to it.
    if (beyond && data.size() == size) data.push_back(*beyond);
    out.bytes = std::move(data);
    answer(std::move(out));
  }

  void stop(CoreError why) {
    close();
    answer(fail(std::move(why)));
  }

  // A CLOSE whose answer nobody waits for, as after a download.
  void close() {
    if (handle.empty()) return;
    core->close_unanswered(handle);
    handle.clear();
  }

  void answer(Result<StatAndBytes> r) { done->complete(std::move(r)); }
};

}  // namespace

Task<Result<StatAndBytes>> read_small(const SftpSessionPtr& session, std::string path, std::uint64_t limit) {
  auto chain = std::make_shared<Chain>();
  chain->core = session->core();
  chain->path = std::move(path);
  chain->limit = limit;
  std::function<void(ssh::CompletionPtr<StatAndBytes>)> begin = [chain](ssh::CompletionPtr<StatAndBytes> c) {
    chain->done = std::move(c);
    chain->start();
  };
  return ssh::loop_operation<StatAndBytes>(session->gate(), std::move(begin));
}

}  // namespace zav::sftp
