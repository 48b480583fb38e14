#include "core/fs/sftp/sftp_transfer.hpp"

#include <algorithm>
#include <map>

namespace zav::sftp {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint64_t kReadBytesInFlight = 2 * 1024 * 1024;

struct ReadPipeline::State : std::enable_shared_from_this<ReadPipeline::State> {
  std::shared_ptr<SftpCore> core;
  std::string handle;
  std::uint64_t next_request = 0;
  std::uint64_t deliver = 0;
  std::optional<std::uint64_t> end;  // the lowest offset known to be the end
  int window = 2;
  int inflight = 0;
  std::map<std::uint64_t, Bytes> ready;
  std::optional<CoreError> error;
  bool stopped = false;
  bool ask_size = false;
  CompletionPtr<Bytes> waiting;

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
    // Bytes in flight stay near what OpenSSH keeps (64 x 32 KiB): more only overfills the queues of
    // a slow link and costs throughput.
    int cap = std::max(1, static_cast<int>(kReadBytesInFlight / chunk));
    while (!stopped && !error && inflight < std::min(window, cap) && (!end || next_request < *end) &&
           ready.size() < static_cast<std::size_t>(kMaxInFlight)) {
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
        ready.emplace(offset, Bytes(data->first, data->first + got));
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
    if (!waiting) return;
    auto it = ready.find(deliver);
    if (it != ready.end()) {
      Bytes out = std::move(it->second);
      ready.erase(it);
      deliver += out.size();
      std::exchange(waiting, nullptr)->complete(std::move(out));
      return;
    }
    if (error) {
      stopped = true;
      std::exchange(waiting, nullptr)->complete(std::unexpected(*error));
      return;
    }
    if (end && deliver >= *end) {
      // Nothing below the end is missing: every byte before `deliver` went out.
      std::exchange(waiting, nullptr)->complete(Bytes{});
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

Task<Result<Bytes>> ReadPipeline::next() {
  auto s = state_;
  std::function<void(CompletionPtr<Bytes>)> begin = [s](CompletionPtr<Bytes> c) {
    s->waiting = c;
    c->on_cancel = [s] {
      s->stopped = true;
      s->waiting = nullptr;
    };
    if (s->ask_size) s->ask_for_size();
    s->fill();
    s->deliver_ready();
  };
  return loop_operation<Bytes>(session_->gate(), std::move(begin));
}

struct WritePipeline::State : std::enable_shared_from_this<WritePipeline::State> {
  std::shared_ptr<SftpCore> core;
  std::string handle;
  std::uint64_t offset = 0;
  int inflight = 0;
  std::optional<CoreError> error;
  CompletionPtr<void> waiting;
  CompletionPtr<void> finishing;

  void on_reply(ReplyResult r) {
    --inflight;
    if (!error) {
      if (!r)
        error = sftp_error_to_core(r.error());
      else if (auto ok = expect_ok(*r); !ok)
        error = ok.error();
    }
    if (waiting && (inflight < kMaxInFlight || error))
      std::exchange(waiting, nullptr)->complete(error ? Status(std::unexpected(*error)) : Status{});
    if (finishing && inflight == 0)
      std::exchange(finishing, nullptr)->complete(error ? Status(std::unexpected(*error)) : Status{});
  }

  // Length, type, id, handle, offset and data length before the data.
  std::size_t header() const { return 4 + 1 + 4 + 4 + handle.size() + 8 + 4; }

  void send(Bytes packet, std::size_t n, CompletionPtr<void> c) {
    if (error) {
      c->complete(std::unexpected(*error));
      return;
    }
    auto id = core->next_id();
    packet.resize(header() + n);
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
    ++inflight;
    core->submit(id, std::move(packet),
                 [self = shared_from_this()](ReplyResult r) { self->on_reply(std::move(r)); });
    settle(std::move(c));
  }

  void settle(CompletionPtr<void> c) {
    if (error)
      c->complete(std::unexpected(*error));
    else if (inflight < kMaxInFlight)
      c->complete(Status{});
    else {
      waiting = c;
      c->on_cancel = [self = shared_from_this()] { self->waiting = nullptr; };
    }
  }
};

WritePipeline::WritePipeline(SftpSessionPtr session, std::string handle, std::uint64_t offset)
    : session_(std::move(session)), state_(std::make_shared<State>()) {
  state_->core = session_->core();
  state_->handle = std::move(handle);
  state_->offset = offset;
}

WritePipeline::~WritePipeline() = default;

Bytes WritePipeline::packet_buffer() const {
  return Bytes(state_->header() + state_->core->write_chunk());
}

std::span<std::uint8_t> WritePipeline::room(Bytes& packet) const {
  return std::span<std::uint8_t>(packet).subspan(state_->header());
}

Task<Status> WritePipeline::send(Bytes packet, std::size_t n) {
  auto s = state_;
  std::function<void(CompletionPtr<void>)> begin = [s, packet = std::move(packet),
                                                    n](CompletionPtr<void> c) mutable {
    s->send(std::move(packet), n, std::move(c));
  };
  return loop_operation<void>(session_->gate(), std::move(begin));
}

Task<Status> WritePipeline::finish() {
  auto s = state_;
  std::function<void(CompletionPtr<void>)> begin = [s](CompletionPtr<void> c) {
    if (s->inflight == 0) {
      c->complete(s->error ? Status(std::unexpected(*s->error)) : Status{});
      return;
    }
    s->finishing = c;
    c->on_cancel = [s] { s->finishing = nullptr; };
  };
  return loop_operation<void>(session_->gate(), std::move(begin));
}

}  // namespace zav::sftp
