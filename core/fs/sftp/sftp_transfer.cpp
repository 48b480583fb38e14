#include "core/fs/sftp/sftp_transfer.hpp"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

namespace zav::sftp {

using Bytes = std::vector<std::uint8_t>;
// Bytes in flight each way stay near what OpenSSH keeps (64 x 32 KiB): more only overfills the
// queues of a slow link, costs throughput, and on a slow uplink makes other requests of the session
// wait behind megabytes of writes.
constexpr std::uint64_t kReadBytesInFlight = 2 * 1024 * 1024;
constexpr std::uint64_t kWriteBytesInFlight = 2 * 1024 * 1024;

struct ReadPipeline::State : std::enable_shared_from_this<ReadPipeline::State> {
  std::shared_ptr<SftpCore> core;
  std::string handle;
  std::uint64_t next_request = 0;
  std::uint64_t deliver = 0;
  std::optional<std::uint64_t> end;  // the lowest offset known to be the end
  int window = 2;
  int inflight = 0;
  std::map<std::uint64_t, ReadChunk> ready;
  // Chunks next in file order, for the task; shared with it.
  std::mutex mutex;
  std::deque<ReadChunk> queue;
  bool all_queued = false;  // every byte up to the end is in `queue` or taken
  std::optional<CoreError> error;
  bool stopped = false;
  bool ask_size = false;
  ssh::CompletionPtr<ReadChunk> waiting;

  std::size_t queued() {
    std::lock_guard lock(mutex);
    return queue.size();
  }

  void ask_for_size() {
    ask_size = false;
    auto id = core->next_id();
    auto packet = PacketWriter(Op::Fstat).u32(id).str(handle).finish();
    core->submit(id, std::move(packet), [self = shared_from_this()](ReplyResult r) {
      if (!r || r->type != Op::Attrs) return;  // only a hint: the reads find the end anyway
      PacketReader in(r->body.data(), r->body.size());
      auto attrs = in.attrs();
      if (attrs && attrs->size)
        self->end = std::min(self->end.value_or(*attrs->size), std::max(*attrs->size, self->deliver));
    });
  }

  void issue(std::uint64_t offset, std::uint32_t len) {
    auto id = core->next_id();
    auto packet = PacketWriter(Op::Read).u32(id).str(handle).u64(offset).u32(len).finish();
    ++inflight;
    core->submit(id, std::move(packet), [self = shared_from_this(), offset, len](ReplyResult r) {
      self->on_reply(offset, len, std::move(r));
    });
  }

  void fill() {
    std::uint32_t chunk = core->read_chunk();
    int cap = std::max(1, static_cast<int>(kReadBytesInFlight / chunk));
    while (!stopped && !error && inflight < std::min(window, cap) && (!end || next_request < *end) &&
           ready.size() + queued() < static_cast<std::size_t>(kMaxInFlight)) {
      issue(next_request, chunk);
      next_request += chunk;
    }
  }

  void on_reply(std::uint64_t offset, std::uint32_t len, ReplyResult r) {
    --inflight;
    if (!r) {
      if (!error) error = sftp_error_to_core(r.error());
    } else if (r->type == Op::Data) {
      PacketReader in(r->body.data(), r->body.size());
      auto data = in.str_view();
      if (!data || data->second > len) {
        if (!error) error = sftp_error_to_core(SftpFailure::protocol("malformed SFTP data reply"));
      } else if (data->second == 0) {
        end = std::min(end.value_or(offset), offset);
      } else {
        std::uint64_t got = data->second;
        auto at = static_cast<std::size_t>(data->first - r->body.data());
        ReadChunk chunk{std::move(r->body), at};
        chunk.buffer.resize(at + got);
        ready.emplace(offset, std::move(chunk));
        if (got == len)
          window = std::min(window * 2, kMaxInFlight);
        else if (!end || offset + got < *end)
          issue(offset + got, static_cast<std::uint32_t>(len - got));  // the rest of a short reply
      }
    } else if (status_code(*r) == kFxEof) {
      end = std::min(end.value_or(offset), offset);
    } else if (!error) {
      error = reply_failure(*r);
    }
    deliver_ready();
    fill();
  }

  void deliver_ready() {
    for (auto it = ready.find(deliver); it != ready.end(); it = ready.find(deliver)) {
      deliver += it->second.size();
      {
        std::lock_guard lock(mutex);
        queue.push_back(std::move(it->second));
      }
      ready.erase(it);
    }
    if (end && deliver >= *end && !error) {
      std::lock_guard lock(mutex);
      all_queued = true;
    }
    if (!waiting) return;
    std::optional<ReadChunk> first;
    {
      std::lock_guard lock(mutex);
      if (!queue.empty()) {
        first = std::move(queue.front());
        queue.pop_front();
      }
    }
    if (first) {
      std::exchange(waiting, nullptr)->complete(std::move(*first));
      return;
    }
    if (error) {
      stopped = true;
      std::exchange(waiting, nullptr)->complete(std::unexpected(*error));
      return;
    }
    if (end && deliver >= *end) {
      // Nothing below the end is missing: every byte before `deliver` went out.
      std::exchange(waiting, nullptr)->complete(ReadChunk{});
    }
  }
};

ReadPipeline::ReadPipeline(SftpSessionPtr session, std::string handle, std::uint64_t offset,
                           std::optional<std::uint64_t> size_hint, bool ask_size)
    : session_(std::move(session)), state_(std::make_shared<State>()) {
  state_->ask_size = ask_size;
  state_->core = session_->core();
  state_->handle = std::move(handle);
  state_->next_request = state_->deliver = offset;
  state_->end = size_hint;
  if (size_hint && *size_hint < offset) state_->end = offset;
}

ReadPipeline::~ReadPipeline() {
  session_->gate()->post([s = state_] { s->stopped = true; });
}

Task<Result<ReadChunk>> ReadPipeline::next() {
  auto s = state_;
  {
    std::lock_guard lock(s->mutex);
    if (!s->queue.empty()) {
      ReadChunk out = std::move(s->queue.front());
      s->queue.pop_front();
      co_return out;
    }
    // The end is known and reached: answered here, without a round to the loop (a small file's
    // one chunk came with its end, and the task asked once more only to hear of it).
    if (s->all_queued) co_return ReadChunk{};
  }
  std::function<void(ssh::CompletionPtr<ReadChunk>)> begin = [s](ssh::CompletionPtr<ReadChunk> c) {
    s->waiting = c;
    c->on_cancel = [s] {
      s->stopped = true;
      s->waiting = nullptr;
    };
    if (s->ask_size) s->ask_for_size();
    s->fill();
    s->deliver_ready();
  };
  co_return co_await ssh::loop_operation<ReadChunk>(session_->gate(), std::move(begin));
}

struct WritePipeline::State : std::enable_shared_from_this<WritePipeline::State> {
  std::shared_ptr<SftpCore> core;
  std::shared_ptr<PacketPool> pool;
  std::string handle;
  std::size_t header = 0;    // length, type, id, handle, offset and data length before the data
  std::uint64_t offset = 0;  // loop thread only
  // Shared with the uploading task, which counts a packet as in flight when it hands it over: the
  // task goes on reading while the loop encrypts and sends, and waits on the loop only for room.
  std::mutex mutex;
  int inflight = 0;
  int limit = kMaxInFlight;  // packets in flight at most (kWriteBytesInFlight)
  std::optional<CoreError> error;
  // Loop thread only.
  ssh::CompletionPtr<void> waiting;
  ssh::CompletionPtr<void> finishing;

  std::pair<int, std::optional<CoreError>> snapshot() {
    std::lock_guard lock(mutex);
    return {inflight, error};
  }

  // Loop thread: answers the waits that the window or an error now allows.
  void wake() {
    auto [left, err] = snapshot();
    auto answer = [&err] { return err ? Status(std::unexpected(*err)) : Status{}; };
    if (waiting && (left < limit || err)) std::exchange(waiting, nullptr)->complete(answer());
    if (finishing && left == 0) std::exchange(finishing, nullptr)->complete(answer());
  }

  void on_reply(ReplyResult r) {
    {
      std::lock_guard lock(mutex);
      --inflight;
      if (!error) {
        if (!r)
          error = sftp_error_to_core(r.error());
        else if (auto ok = expect_ok(*r); !ok)
          error = ok.error();
      }
    }
    wake();
  }

  // Loop thread: sends a packet the task handed over (already counted in flight).
  void write(Bytes packet, std::size_t n) {
    bool dropped = false;
    {
      std::lock_guard lock(mutex);
      if (error) {
        --inflight;  // an earlier write failed: this one is dropped, the failure already stands
        dropped = true;
      }
    }
    if (dropped) {
      pool->give(std::move(packet));
      wake();
      return;
    }
    auto id = core->next_id();
    packet.resize(header + n);
    auto put32 = [&](std::size_t at, std::uint32_t v) {
      for (int i = 0; i < 4; ++i)
        packet[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
    };
    put32(0, static_cast<std::uint32_t>(packet.size() - 4));
    packet[4] = static_cast<std::uint8_t>(Op::Write);
    put32(5, id);
    put32(9, static_cast<std::uint32_t>(handle.size()));
    std::copy(handle.begin(), handle.end(), packet.begin() + 13);
    std::size_t at = 13 + handle.size();
    put32(at, static_cast<std::uint32_t>(offset >> 32));
    put32(at + 4, static_cast<std::uint32_t>(offset));
    put32(at + 8, static_cast<std::uint32_t>(n));
    offset += n;
    core->submit(id, std::move(packet),
                 [self = shared_from_this()](ReplyResult r) { self->on_reply(std::move(r)); });
  }
};

WritePipeline::WritePipeline(SftpSessionPtr session, std::string handle, std::uint64_t offset)
    : session_(std::move(session)), state_(std::make_shared<State>()) {
  state_->core = session_->core();
  state_->pool = state_->core->pool();
  state_->header = 4 + 1 + 4 + 4 + handle.size() + 8 + 4;
  state_->handle = std::move(handle);
  state_->offset = offset;
  state_->limit = static_cast<int>(std::clamp<std::uint64_t>(
      kWriteBytesInFlight / std::max<std::uint32_t>(state_->core->write_chunk(), 1), 1, kMaxInFlight));
}

WritePipeline::~WritePipeline() = default;

Bytes WritePipeline::packet_buffer() const {
  // write_chunk() is set once the session has started and never changes after.
  return packet_buffer(chunk_size());
}

// Only what is filled: a pooled buffer grown back to a whole chunk zero-fills the difference, and
// a small file's one packet paid for about 250 KiB of it.
Bytes WritePipeline::packet_buffer(std::size_t len) const {
  return state_->pool->take(state_->header + std::min(len, chunk_size()));
}

std::span<std::uint8_t> WritePipeline::room(Bytes& packet) const {
  return std::span<std::uint8_t>(packet).subspan(state_->header);
}

std::size_t WritePipeline::chunk_size() const {
  return state_->core->write_chunk();
}

bool WritePipeline::has_room() const {
  std::lock_guard lock(state_->mutex);
  return !state_->error && state_->inflight < state_->limit;
}

Task<Status> WritePipeline::send(Bytes packet, std::size_t n) {
  auto s = state_;
  for (;;) {
    bool room = false;
    {
      std::lock_guard lock(s->mutex);
      if (s->error) co_return fail(*s->error);
      if (s->inflight < s->limit) {
        ++s->inflight;
        room = true;
      }
    }
    if (room) {
      if (session_->gate()->post(
              [s, packet = std::move(packet), n]() mutable { s->write(std::move(packet), n); }))
        co_return Status{};
      co_return fail(CoreError::connection("the connection is closed"));
    }
    // The window is full: wait on the loop until a reply makes room (or a failure stands).
    std::function<void(ssh::CompletionPtr<void>)> begin = [s](ssh::CompletionPtr<void> c) {
      s->waiting = c;
      c->on_cancel = [s] { s->waiting = nullptr; };
      s->wake();
    };
    ZAV_CO_TRY_VOID(co_await ssh::loop_operation<void>(session_->gate(), std::move(begin)));
  }
}

std::function<void()> WritePipeline::hand_over(Bytes& packet, std::size_t n) {
  auto s = state_;
  {
    std::lock_guard lock(s->mutex);
    if (s->error || s->inflight >= s->limit) return {};
    ++s->inflight;
  }
  return [s, packet = std::move(packet), n]() mutable { s->write(std::move(packet), n); };
}

Task<Status> WritePipeline::finish() {
  auto s = state_;
  // Every write answered already (an upload's end awaits the close, whose reply comes behind
  // theirs): the answer stands here, without a round to the loop and back.
  std::optional<Status> answered;
  {
    std::lock_guard lock(s->mutex);
    if (s->inflight == 0) answered = s->error ? Status(fail(*s->error)) : Status{};
  }
  if (answered) co_return std::move(*answered);
  std::function<void(ssh::CompletionPtr<void>)> begin = [s](ssh::CompletionPtr<void> c) {
    s->finishing = c;
    c->on_cancel = [s] { s->finishing = nullptr; };
    s->wake();
  };
  co_return co_await ssh::loop_operation<void>(session_->gate(), std::move(begin));
}

}  // namespace zav::sftp
