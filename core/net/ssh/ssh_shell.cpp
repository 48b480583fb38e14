#include "core/net/ssh/ssh_shell.hpp"

#include <libssh/callbacks.h>
#include <boost/asio/as_tuple.hpp>

#include <atomic>
#include <optional>

#include "core/async/channel.hpp"
#include "core/net/ssh/ssh_channel_io.hpp"
#include "core/net/ssh/ssh_channels.hpp"
#include "core/net/ssh/ssh_error.hpp"

namespace zav::ssh {
namespace {

// Output bytes queued for the reader but not yet taken. Past the limit the pump stops reading the
// channel: libssh then stops widening its window and the server stops sending, so a shell that
// floods a slow reader holds at most the limit plus one window here.
constexpr std::size_t kQueueLimit = 1024 * 1024;

struct OutputGauge {
  std::atomic<std::size_t> queued{0};
  std::atomic<bool> paused{false};
};

// Lives on the loop while the shell runs.
class ShellPump : public ChannelService {
 public:
  ShellPump(SshConnection& conn, ssh_channel channel, UnboundedSender<TerminalOutput> out,
            std::shared_ptr<OutputGauge> gauge)
      : conn_(conn), channel_(channel), out_(std::move(out)), gauge_(std::move(gauge)), buffer_(64 * 1024) {
    ssh_callbacks_init(&callbacks_);
    callbacks_.userdata = this;
    callbacks_.channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* self) {
      static_cast<ShellPump*>(self)->status_ = static_cast<std::uint32_t>(status);
    };
    ssh_set_channel_callbacks(channel_, &callbacks_);
  }
  ~ShellPump() override {
    if (!channel_) return;
    ssh_remove_channel_callbacks(channel_, &callbacks_);
    close_and_free(conn_, channel_);
  }

  void pump() override {
    if (ended_) return;
    if (full()) {
      if (!outbox_.flush(channel_)) end();
      return;  // the reader resumes the pump once it has taken enough
    }
    auto forward = [this](const std::uint8_t* d, std::size_t n) {
      gauge_->queued += n;
      out_.send(TerminalOutput(std::vector<std::uint8_t>(d, d + n)));  // dropped when nobody listens
    };
    long a = drain_channel(channel_, 0, buffer_, forward);
    long b = drain_channel(channel_, 1, buffer_, forward);
    if (!outbox_.flush(channel_)) return end();
    if (a < 0 || b < 0 || ssh_channel_is_closed(channel_)) return end();
  }
  void connection_lost(const CoreError&) override { end(); }
  void resume() {
    gauge_->paused = false;
    pump();
  }

  void input(TerminalInput message) {
    if (ended_) return;
    if (auto* data = std::get_if<std::vector<std::uint8_t>>(&message)) {
      outbox_.push(std::move(*data));
      if (!outbox_.flush(channel_)) end();
    } else {
      auto size = std::get<TerminalResize>(message);
      ssh_channel_change_pty_size(channel_, static_cast<int>(size.cols), static_cast<int>(size.rows));
    }
  }
  void input_closed() {
    if (ended_) return;
    ssh_channel_close(channel_);
    end();
  }

 private:
  // Marks the pump paused before looking, so a reader that takes bytes in between resumes it.
  bool full() {
    if (gauge_->queued < kQueueLimit) return false;
    gauge_->paused = true;
    if (gauge_->queued >= kQueueLimit) return true;
    gauge_->paused = false;
    return false;
  }
  void end() {
    if (ended_) return;
    ended_ = true;
    out_.send(TerminalOutput(TerminalExit{status_}));
    out_.close();
    conn_.remove_service(this);
  }

  SshConnection& conn_;
  ssh_channel channel_;
  UnboundedSender<TerminalOutput> out_;
  std::shared_ptr<OutputGauge> gauge_;
  std::vector<std::uint8_t> buffer_;
  ChannelOutbox outbox_;
  ssh_channel_callbacks_struct callbacks_{};
  std::optional<std::uint32_t> status_;
  bool ended_ = false;
};

class ShellInput final : public TerminalInputSender {
 public:
  ShellInput(std::shared_ptr<LoopGate> gate, std::shared_ptr<std::weak_ptr<ShellPump*>> pump)
      : gate_(std::move(gate)), pump_(std::move(pump)) {}
  ~ShellInput() override {
    gate_->post([p = pump_] {
      if (auto locked = p->lock(); locked && *locked) (*locked)->input_closed();
    });
  }
  bool send(TerminalInput message) override {
    if (pump_->expired()) return false;
    return gate_->post([p = pump_, m = std::move(message)]() mutable {
      if (auto locked = p->lock(); locked && *locked) (*locked)->input(std::move(m));
    });
  }

 private:
  std::shared_ptr<LoopGate> gate_;
  std::shared_ptr<std::weak_ptr<ShellPump*>> pump_;
};

class ShellOutput final : public TerminalOutputReceiver {
 public:
  ShellOutput(ChannelReceiver<TerminalOutput> rx, std::shared_ptr<OutputGauge> gauge,
              std::shared_ptr<LoopGate> gate, std::shared_ptr<std::weak_ptr<ShellPump*>> pump)
      : rx_(std::move(rx)), gauge_(std::move(gauge)), gate_(std::move(gate)), pump_(std::move(pump)) {}
  Task<std::optional<TerminalOutput>> receive() override {
    auto got = co_await rx_.recv(asio::as_tuple(asio::use_awaitable));
    if (std::get<0>(got)) co_return std::nullopt;
    if (auto& message = std::get<1>(got)) {
      if (auto* data = std::get_if<std::vector<std::uint8_t>>(&*message)) taken(data->size());
    }
    co_return std::move(std::get<1>(got));
  }

 private:
  void taken(std::size_t n) {
    const std::size_t left = gauge_->queued -= n;
    if (left >= kQueueLimit / 2 || !gauge_->paused.exchange(false)) return;
    gate_->post([p = pump_] {
      if (auto locked = p->lock(); locked && *locked) (*locked)->resume();
    });
  }

  ChannelReceiver<TerminalOutput> rx_;
  std::shared_ptr<OutputGauge> gauge_;
  std::shared_ptr<LoopGate> gate_;
  std::shared_ptr<std::weak_ptr<ShellPump*>> pump_;
};

// Holds the pump's address for the input side while the pump lives (cleared when it ends).
class TrackedPump : public ShellPump {
 public:
  TrackedPump(SshConnection& conn, ssh_channel channel, UnboundedSender<TerminalOutput> out,
              std::shared_ptr<OutputGauge> gauge)
      : ShellPump(conn, channel, std::move(out), std::move(gauge)),
        self_(std::make_shared<ShellPump*>(this)) {}
  ~TrackedPump() override { *self_ = nullptr; }
  std::shared_ptr<ShellPump*> self() const { return self_; }

 private:
  std::shared_ptr<ShellPump*> self_;
};

}  // namespace

Task<Result<TerminalHandle>> open_shell(SshConnectionPtr conn, std::uint32_t cols, std::uint32_t rows) {
  ZAV_CO_TRY(ChannelHold held, co_await open_session_channel(*conn));
  ssh_channel channel = held.get();
  auto* c = conn.get();
  auto [tx, rx] = unbounded_channel<TerminalOutput>();
  auto weak = std::make_shared<std::weak_ptr<ShellPump*>>();
  auto gauge = std::make_shared<OutputGauge>();
  // A refusal of either request is not reported: it shows as the channel closing.
  ZAV_CO_TRY_VOID(co_await request_pty(*conn, channel, cols, rows));
  ZAV_CO_TRY_VOID(co_await request_shell(*conn, channel));
  auto handed = std::make_shared<ChannelHold>(std::move(held));
  std::function<Status()> start = [c, handed, tx, weak, gauge]() -> Status {
    auto pump = std::make_unique<TrackedPump>(*c, handed->release(), tx, gauge);
    *weak = pump->self();
    c->add_service(std::move(pump));
    return Status{};
  };
  ZAV_CO_TRY_VOID(co_await conn->calls().run<void>(std::move(start)));
  TerminalHandle handle;
  handle.input = std::make_shared<ShellInput>(conn->gate(), weak);
  handle.output = std::make_unique<ShellOutput>(std::move(rx), gauge, conn->gate(), weak);
  co_return handle;
}

}  // namespace zav::ssh
