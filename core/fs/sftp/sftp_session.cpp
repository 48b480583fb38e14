/*
 * Runs the SFTP client protocol over one SSH channel: packets queue in an outbox, pump() writes
 * them and reads what came back, parse() cuts that into frames, and answer() hands each reply to
 * the callback stored under its id. SftpService ties the core to the connection's loop, and
 * SftpSession wraps the callbacks as awaitable tasks whose work runs there. shut() is the common
 * end: it records the failure, and submit() then fails new requests at once. Start-up goes through
 * INIT and VERSION before any request, and applies the server's limits before the session is
 * returned.
 */
#include "core/fs/sftp/sftp_session.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/net/ssh/ssh_error.hpp"

namespace zav::sftp {
namespace {

// A reply larger than this is a protocol failure (the largest legitimate one is a read of 256 KiB).
constexpr std::size_t kMaxReply = 1024 * 1024;
constexpr std::uint32_t kMaxChunk = 256 * 1024;
// The receive window of the SFTP channel (the client configuration's 16 MiB).
const std::uint32_t kWindow = ssh::SshClientConfig{}.channel_window;

// The connection's user of the SFTP channel: the connection turns the core on every round, and the
// loop gives it a turn of its own when a request time-out falls due (only then: another pump per
// round costs a poll and a read call that find nothing).
class SftpService : public ssh::ChannelService, public ssh::LoopSource {
 public:
  SftpService(ssh::SshConnection& conn, std::shared_ptr<SftpCore> core)
      : conn_(conn), core_(std::move(core)) {
    conn_.loop().add_source(this);
  }
  // The loop holds a plain pointer to this object, so it must be removed before the object goes.
  ~SftpService() override { conn_.loop().remove_source(this); }
  void pump() override { core_->pump(); }
  void connection_lost(const CoreError& error) override { core_->shut(SftpFailure::channel(error.detail)); }
  // There is no descriptor to poll here; the turns come from next_deadline() alone.
  int poll_fd() const override { return -1; }
  short poll_events() const override { return 0; }
  ssh::LoopClock::time_point next_deadline() const override {
    // Answering "now" makes the deadline due at once, so the loop comes back without waiting for
    // the socket.
    return core_->wants_turn() ? ssh::LoopClock::now() : core_->next_deadline();
  }
  void turn(short) override {
    if (core_->wants_turn() || core_->next_deadline() <= ssh::LoopClock::now()) core_->pump();
  }

 private:
  ssh::SshConnection& conn_;
  std::shared_ptr<SftpCore> core_;
};

}  // namespace

// Plain new leaves the buffer uninitialised, where make_unique would zero the whole window for
// each session.
SftpCore::SftpCore(ssh_channel channel, std::chrono::seconds request_timeout)
    : channel_(channel), timeout_(request_timeout), buffer_(new std::uint8_t[kWindow]) {
  outbox_.on_spent([pool = pool_](std::vector<std::uint8_t> b) { pool->give(std::move(b)); });
}

void SftpCore::submit(std::uint32_t id, std::vector<std::uint8_t> packet, ReplyCallback done) {
  if (closed_) {
    done(std::unexpected(*closed_));
    return;
  }
  // The type byte follows the packet's four-byte length. A packet too short to have one counts as
  // Status here, which touches no handle count.
  const auto op = packet.size() > 4 ? static_cast<Op>(packet[4]) : Op::Status;
  if (op == Op::Open || op == Op::Opendir) {
    // The count covers opens still on their way as well as handles held. With a limit of 2 and two
    // opens sent, a third waits in held_ with its id and callback; a limit of 0 holds nothing
    // back.
    if (limits_.max_handles && open_handles_ >= limits_.max_handles) {
      held_.push_back(HeldOpen{id, std::move(packet), std::move(done)});
      return;
    }
    ++open_handles_;
    // An open that gave no handle holds none.
    done = [this, done = std::move(done)](ReplyResult r) {
      if (!r || r->type != Op::Handle) release_handle();
      done(std::move(r));
    };
  }
  send(id, std::move(packet), std::move(done));
  // The server frees the handle before it reads a later open: the next held one may follow.
  if (op == Op::Close) release_handle();
}

void SftpCore::send(std::uint32_t id, std::vector<std::uint8_t> packet, ReplyCallback done) {
  // Registered before the bytes are queued. The deadline stays at its maximum until flush() sees
  // the packet's last byte written.
  pending_[id] = Pending{std::move(done)};
  pushed_ += packet.size();
  unsent_.emplace_back(pushed_, id);
  // Written at the loop's next turn of the core, this round's other packets with it: the packets of
  // one loop job (a file's end: fsync, close, rename; a window of reads) share one SSH packet.
  outbox_.push(std::move(packet));
}

// Runs after a CLOSE is queued or an open fails. Each held open goes back through submit(), which
// counts it again, so the loop stops by itself when the limit is reached. The closed_ test keeps
// callbacks run by shut() from sending more.
void SftpCore::release_handle() {
  if (open_handles_) --open_handles_;
  while (!closed_ && !held_.empty() && (!limits_.max_handles || open_handles_ < limits_.max_handles)) {
    HeldOpen next = std::move(held_.front());
    held_.pop_front();
    submit(next.id, std::move(next.packet), std::move(next.done));
  }
}

bool SftpCore::flush() {
  if (!outbox_.flush(channel_)) return false;
  // Bytes ever queued less bytes still waiting gives the bytes written. Packets of 100 and 50
  // bytes end at 100 and 150; with 30 still in the outbox 120 are written, so the first gets its
  // deadline and the second does not.
  const std::uint64_t written = pushed_ - outbox_.size();
  if (unsent_.empty() || unsent_.front().first > written) return true;
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  while (!unsent_.empty() && unsent_.front().first <= written) {
    if (auto it = pending_.find(unsent_.front().second); it != pending_.end()) it->second.deadline = deadline;
    unsent_.pop_front();
  }
  return true;
}

// INIT and VERSION carry no request id, so this exchange has its own callback and deadline beside
// pending_. INIT still adds to pushed_, or the offsets that flush() compares would be off by its
// size.
void SftpCore::start(ReplyCallback done) {
  version_cb_ = std::move(done);
  version_deadline_ = std::chrono::steady_clock::now() + timeout_;
  auto init = PacketWriter(Op::Init).u32(3).finish();
  pushed_ += init.size();
  outbox_.push(std::move(init));
  if (!flush()) shut(SftpFailure::channel(ssh_get_error(ssh_channel_get_session(channel_))));
}

bool SftpCore::wants_turn() const {
  return !closed_ && !outbox_.empty() && ssh_channel_window_size(channel_) > 0;
}

void SftpCore::pump() {
  // Flush, then drain; the drain may take in a window adjust, and then what waits can go at once
  // (a small window, 24 KiB on some servers, opens many times a round trip).
  for (int round = 0; round < 8; ++round) {
    if (closed_) return;
    if (!flush()) {
      shut(SftpFailure::channel(ssh_get_error(ssh_channel_get_session(channel_))));
      return;
    }
    long n = ssh::drain_channel_wide(
        channel_, buffer_.get(), kWindow, window_used_,
        [this](const std::uint8_t* d, std::size_t len) { inbox_.insert(inbox_.end(), d, d + len); });
    if (n < 0) {
      shut(SftpFailure::channel(ssh_get_error(ssh_channel_get_session(channel_))));
      return;
    }
    parse();
    if (closed_ || !wants_turn()) break;
  }
  if (closed_) return;
  // Tested after parse(), so replies that arrived ahead of the close still reach their callers.
  if (ssh_channel_is_eof(channel_) || ssh_channel_is_closed(channel_)) {
    shut(SftpFailure::protocol("closed"));
    return;
  }
  auto now = std::chrono::steady_clock::now();
  // The ids are collected first because answer() erases from pending_ and a callback may submit
  // new requests, both of which would disturb the walk over the map.
  std::vector<std::uint32_t> late;
  for (const auto& [id, p] : pending_)
    if (p.deadline <= now) late.push_back(id);
  for (auto id : late)
    answer(id, std::unexpected(SftpFailure::timeout()));
  if (version_cb_ && version_deadline_ <= now)
    std::exchange(version_cb_, nullptr)(std::unexpected(SftpFailure::timeout()));
}

void SftpCore::parse() {
  for (;;) {
    auto f = next_frame(inbox_.data() + inbox_at_, inbox_.size() - inbox_at_, kMaxReply);
    if (f.kind == Frame::Kind::Partial) break;
    if (f.kind == Frame::Kind::Bad) {
      // A bad frame whose length is within range can only lack its id, which picks the second
      // message. The stream cannot be followed past it, so the whole client shuts.
      shut(SftpFailure::protocol(f.length < 1 || f.length > kMaxReply
                                     ? fmt::format("the server sent a packet of {} bytes", f.length)
                                     : std::string("the server sent a reply without a request id")));
      return;
    }
    // The body is copied and the read position moved on before any callback runs, so the reply
    // does not depend on the inbox.
    Reply r{f.type, std::vector<std::uint8_t>(f.body, f.body + f.body_len)};
    inbox_at_ += f.consumed;
    if (f.type == Op::Version) {
      // The exchange clears the callback, so a repeated or late VERSION is dropped.
      if (version_cb_) std::exchange(version_cb_, nullptr)(std::move(r));
      continue;
    }
    answer(f.id, std::move(r));
    if (closed_) return;
  }
  if (inbox_at_ == inbox_.size()) {
    inbox_.clear();
    // Consumed bytes are skipped by offset and erased once more than 1 MiB of them has built up;
    // erasing after each reply would shift the remaining bytes every time.
    inbox_at_ = 0;
  } else if (inbox_at_ > (1u << 20)) {
    inbox_.erase(inbox_.begin(), inbox_.begin() + static_cast<std::ptrdiff_t>(inbox_at_));
    inbox_at_ = 0;
  }
}

void SftpCore::answer(std::uint32_t id, ReplyResult r) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;  // a reply to a request that timed out already
  // Taken out and erased before the call, since the callback may submit again and change the map.
  auto done = std::move(it->second.done);
  pending_.erase(it);
  done(std::move(r));
}

void SftpCore::shut(const SftpFailure& failure) {
  if (closed_) return;
  // Set before any callback runs, so one that submits again fails at once and does not add to the
  // maps being emptied. The maps are moved to locals for the same reason: the loops below walk
  // containers nobody else touches.
  closed_ = failure;
  shut_down_ = true;
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, p] : pending)
    p.done(std::unexpected(failure));
  auto held = std::move(held_);
  held_.clear();
  for (auto& h : held)
    h.done(std::unexpected(failure));
  if (version_cb_) std::exchange(version_cb_, nullptr)(std::unexpected(failure));
}

// The maximum means nothing is due: requests not yet fully written have no deadline and do not
// wake the loop.
std::chrono::steady_clock::time_point SftpCore::next_deadline() const {
  auto d = version_cb_ ? version_deadline_ : std::chrono::steady_clock::time_point::max();
  for (const auto& [id, p] : pending_)
    d = std::min(d, p.deadline);
  return d;
}

void SftpCore::set_limits(const ServerLimits& limits) {
  limits_ = limits;
  // A limit of 0 selects the fallback, and results stay between 512 bytes and 256 KiB. For a
  // server with no write limit but packets of 262144 bytes, the chunk starts at 262144 and is then
  // cut to 261120, leaving 1024 for the rest of the packet.
  auto cap = [](std::uint64_t limit, std::uint64_t fallback) {
    std::uint64_t v = limit ? std::min<std::uint64_t>(limit, kMaxChunk) : fallback;
    return static_cast<std::uint32_t>(std::max<std::uint64_t>(v, 512));
  };
  read_chunk_ = cap(limits.max_read, kMaxChunk);
  write_chunk_ = cap(limits.max_write, kMaxChunk);
  // A write packet carries its header, the handle and the offset besides the data.
  if (limits.max_packet && write_chunk_ + 1024 > limits.max_packet && limits.max_packet > 2048)
    write_chunk_ = static_cast<std::uint32_t>(limits.max_packet - 1024);
  if (limits.max_packet && read_chunk_ + 1024 > limits.max_packet && limits.max_packet > 2048)
    read_chunk_ = static_cast<std::uint32_t>(limits.max_packet - 1024);
}

void SftpCore::close_channel() {
  if (channel_ && !ssh_channel_is_closed(channel_)) ssh_channel_close(channel_);
}

Task<Result<std::shared_ptr<SftpSession>>> SftpSession::start(ssh::SshConnectionPtr conn, ssh_channel channel,
                                                              std::chrono::seconds request_timeout) {
  auto core = std::make_shared<SftpCore>(channel, request_timeout);
  auto* c = conn.get();
  std::function<void(ssh::CompletionPtr<Reply>)> begin = [c, core](ssh::CompletionPtr<Reply> done) {
    // The service is added before INIT is sent, so that the connection pumps the core for the
    // VERSION reply and its time-out.
    c->add_service(std::make_unique<SftpService>(*c, core));
    core->start([done](ReplyResult r) {
      done->complete(r ? Result<Reply>(std::move(*r)) : Result<Reply>(fail(sftp_error_to_core(r.error()))));
    });
  };
  ZAV_CO_TRY(auto version, co_await ssh::loop_operation<Reply>(conn->gate(), std::move(begin)));
  ZAV_CO_TRY(auto ext, parse_version_reply(version.body.data(), version.body.size()));
  std::shared_ptr<SftpSession> session(new SftpSession(core, conn->gate(), c, ext));
  // The core belongs to the loop thread, so its copy of the extensions is written by a job there;
  // the session keeps another for the tasks.
  std::function<Status()> record = [core, ext] {
    core->extensions = ext;
    return Status{};
  };
  ZAV_CO_TRY_VOID(co_await conn->calls().run<void>(std::move(record)));
  if (ext.limits) {
    std::function<std::vector<std::uint8_t>(std::uint32_t)> ask = [](std::uint32_t id) {
      return PacketWriter(Op::Extended).u32(id).str("limits@openssh.com").finish();
    };
    ZAV_CO_TRY(auto reply, co_await session->request(std::move(ask)));
    if (reply.type != Op::ExtendedReply) co_return fail(reply_failure(reply));
    PacketReader in(reply.body.data(), reply.body.size());
    ServerLimits l;
    // The four values are read in the order packet, read, write, handles, the order of the fields
    // of ServerLimits. A short body leaves one of them empty and is refused.
    auto a = in.u64(), b = in.u64(), w = in.u64(), h = in.u64();
    if (!a || !b || !w || !h) co_return fail(CoreError::protocol("the server's limits reply is malformed"));
    l = {*a, *b, *w, *h};
    std::function<Status()> apply = [core, l] {
      core->set_limits(l);
      return Status{};
    };
    ZAV_CO_TRY_VOID(co_await conn->calls().run<void>(std::move(apply)));
  }
  co_return session;
}

Task<Result<Reply>> SftpSession::request(std::function<std::vector<std::uint8_t>(std::uint32_t)> build) {
  // The job captures the core and not the session, so it does not depend on the session outliving
  // it.
  auto core = core_;
  std::function<void(ssh::CompletionPtr<Reply>)> begin = [core, build = std::move(build)](
                                                             ssh::CompletionPtr<Reply> done) {
    auto id = core->next_id();
    core->submit(id, build(id), [done](ReplyResult r) {
      done->complete(r ? Result<Reply>(std::move(*r)) : Result<Reply>(fail(sftp_error_to_core(r.error()))));
    });
  };
  return ssh::loop_operation<Reply>(gate_, std::move(begin));
}

void SftpCore::submit_all(const std::vector<std::function<std::vector<std::uint8_t>(std::uint32_t)>>& builds,
                          std::function<void(std::vector<Result<Reply>>)> done) {
  struct Gathered {
    std::vector<Result<Reply>> replies;
    std::size_t left = 0;
    std::function<void(std::vector<Result<Reply>>)> done;
  };
  // With no requests no reply would bring the count to zero, so the callback is called here.
  if (builds.empty()) return done({});
  // The count is set in full before the first submit: on a closed core each submit answers at
  // once, and a count grown along the way would reach zero after the first. Every reply goes to
  // the slot of its request, so the order holds however the answers arrive.
  auto gathered = std::make_shared<Gathered>(
      Gathered{std::vector<Result<Reply>>(builds.size()), builds.size(), std::move(done)});
  for (std::size_t i = 0; i < builds.size(); ++i) {
    auto id = next_id();
    submit(id, builds[i](id), [gathered, i](ReplyResult r) {
      gathered->replies[i] =
          r ? Result<Reply>(std::move(*r)) : Result<Reply>(fail(sftp_error_to_core(r.error())));
      if (--gathered->left == 0) gathered->done(std::move(gathered->replies));
    });
  }
}

void SftpCore::close_unanswered(const std::string& handle) {
  auto id = next_id();
  // Goes through submit() like any CLOSE, so it also frees a place for a held open.
  submit(id, PacketWriter(Op::Close).u32(id).str(handle).finish(), [](ReplyResult) {});
}

Task<Result<std::vector<Result<Reply>>>> SftpSession::requests(
    std::vector<std::function<std::vector<std::uint8_t>(std::uint32_t)>> builds,
    std::function<void()> first) {
  using Replies = std::vector<Result<Reply>>;
  auto core = core_;
  std::function<void(ssh::CompletionPtr<Replies>)> begin =
      [core, builds = std::move(builds), first = std::move(first)](ssh::CompletionPtr<Replies> done) {
        // Runs in the same loop job, so packets it submits are queued ahead of these.
        if (first) first();
        core->submit_all(builds, [done](Replies replies) { done->complete(std::move(replies)); });
      };
  return ssh::loop_operation<Replies>(gate_, std::move(begin));
}

Task<Status> SftpSession::close() {
  auto core = core_;
  std::function<Status()> shut = [core] {
    // Pending requests are failed before the channel closes, so they end here and do not wait for
    // their time-outs.
    core->shut(SftpFailure::protocol("closed"));
    core->close_channel();
    return Status{};
  };
  return conn_->calls().run<void>(std::move(shut));
}

// Also empty for a status reply too short to hold a code, so expect_ok() treats it as a failure
// and reply_failure() reports it as malformed.
std::optional<std::uint32_t> status_code(const Reply& r) {
  if (r.type != Op::Status) return std::nullopt;
  PacketReader in(r.body.data(), r.body.size());
  return in.u32();
}

CoreError reply_failure(const Reply& r) {
  if (r.type != Op::Status)
    return sftp_error_to_core(
        SftpFailure::unexpected(fmt::format("unexpected SFTP reply of type {}", static_cast<int>(r.type))));
  PacketReader in(r.body.data(), r.body.size());
  auto code = in.u32();
  // The text is optional: a status with a code but no readable message still maps to its own
  // error, with an empty message.
  auto message = in.str();
  if (!code) return sftp_error_to_core(SftpFailure::protocol("malformed SFTP status reply"));
  return sftp_error_to_core(SftpFailure::status(*code, message.value_or("")));
}

Status expect_ok(const Reply& r) {
  if (status_code(r) == kFxOk) return {};
  return fail(reply_failure(r));
}

}  // namespace zav::sftp
