/*
 * Runs one remote command on a session channel of its own and gathers its two output streams and
 * exit status. run_exec opens the channel, attaches ExitWatch and sends the request, then hands
 * the channel to an ExecService that the connection owns. From there pump does the work, on the
 * connection's rounds and at the idle deadline, until finish or end removes the service and its
 * destructor frees the channel.
 */
#include "core/net/ssh/ssh_exec.hpp"

#include <libssh/callbacks.h>

#include <optional>

#include "core/net/ssh/ssh_channel_io.hpp"
#include "core/net/ssh/ssh_channels.hpp"
#include "core/text/utf8_lossy.hpp"

namespace zav::ssh {
namespace {

// The exit status, caught by libssh's callback as soon as it arrives (before or after EOF).
struct ExitWatch {
  // libssh keeps a pointer to this struct, and userdata points to the ExitWatch, so the object
  // must stay at one address while attached; the unique_ptr holding it can change hands without
  // moving it.
  ssh_channel_callbacks_struct callbacks{};
  std::optional<std::uint32_t> status;

  void attach(ssh_channel channel) {
    ssh_callbacks_init(&callbacks);
    callbacks.userdata = this;
    callbacks.channel_exit_status_function = [](ssh_session, ssh_channel, int status, void* self) {
      static_cast<ExitWatch*>(self)->status = static_cast<std::uint32_t>(status);
    };
    ssh_set_channel_callbacks(channel, &callbacks);
  }
  // Before the channel is freed: libssh keeps a channel the server has not closed yet and would
  // call these callbacks when the server's exit status or close arrives.
  void detach(ssh_channel channel) { ssh_remove_channel_callbacks(channel, &callbacks); }
};

class ExecService : public ChannelService, public LoopSource {
 public:
  ExecService(SshConnection& conn, ssh_channel channel, std::unique_ptr<ExitWatch> watch,
              CompletionPtr<ExecOutput> done, std::chrono::steady_clock::duration idle)
      : conn_(conn),
        channel_(channel),
        watch_(std::move(watch)),
        done_(std::move(done)),
        idle_(idle),
        last_(std::chrono::steady_clock::now()),
        buffer_(64 * 1024) {
    conn_.loop().add_source(this);
    done_->on_cancel = [this] { end(std::nullopt); };
  }
  ~ExecService() override {
    conn_.loop().remove_source(this);
    watch_->detach(channel_);
    close_and_free(conn_, channel_);
  }

  void pump() override {
    if (!channel_ || done_->done()) return;
    long a = drain_channel(channel_, 0, buffer_,
                           [this](const std::uint8_t* d, std::size_t n) { keep(out_, d, n); });
    long b = drain_channel(channel_, 1, buffer_,
                           [this](const std::uint8_t* d, std::size_t n) { keep(err_, d, n); });
    if (a > 0 || b > 0) last_ = std::chrono::steady_clock::now();
    // EOF alone does not finish the command, because the exit status may still follow it; a closed
    // channel or a failed read does, with whatever output was gathered.
    if (a < 0 || b < 0 || ssh_channel_is_closed(channel_) ||
        (ssh_channel_is_eof(channel_) && remote_closed()))
      finish();
    else if (std::chrono::steady_clock::now() - last_ >= idle_)
      end(CoreError::connection("the command sent nothing for too long and was ended"));
  }
  void connection_lost(const CoreError&) override { finish(); }
  // The connection's own source polls the socket and pumps this service; being a source too only
  // adds the deadline, which ends a silent command when no packet wakes the loop.
  int poll_fd() const override { return -1; }
  short poll_events() const override { return 0; }
  LoopClock::time_point next_deadline() const override { return last_ + idle_; }
  void turn(short) override { pump(); }

 private:
  static void keep(std::string& into, const std::uint8_t* d, std::size_t n) {
    // Example: with 1,048,575 bytes held, a full 65,536-byte chunk still goes in, making
    // 1,114,111, and the next is dropped.
    if (into.size() < kExecOutputLimit) into.append(reinterpret_cast<const char*>(d), n);
  }
  bool remote_closed() const { return ssh_channel_is_closed(channel_) != 0; }
  void finish() {
    ExecOutput out{text::utf8_lossy(out_), text::utf8_lossy(err_), watch_->status};
    done_->complete(std::move(out));
    // Destroys this object at once when the connection is not in a round, so no member may be
    // touched afterwards.
    conn_.remove_service(this);
  }
  void end(std::optional<CoreError> error) {
    if (error) done_->complete(std::unexpected(*error));
    conn_.remove_service(this);
  }

  SshConnection& conn_;
  ssh_channel channel_;
  std::unique_ptr<ExitWatch> watch_;
  CompletionPtr<ExecOutput> done_;
  std::chrono::steady_clock::duration idle_;
  std::chrono::steady_clock::time_point last_;
  std::vector<std::uint8_t> buffer_;
  std::string out_, err_;
};

}  // namespace

Task<Result<ExecOutput>> run_exec(SshConnectionPtr conn, std::string command,
                                  std::chrono::steady_clock::duration idle_limit) {
  ZAV_CO_TRY(ChannelHold channel, co_await open_session_channel(*conn));
  ssh_channel ch = channel.get();
  auto watch = std::make_shared<std::unique_ptr<ExitWatch>>(std::make_unique<ExitWatch>());
  // Runs on the loop whatever ends this coroutine before the service takes over, a cancel too.
  channel.before_free([ch, watch] { (*watch)->detach(ch); });
  // Attached before the request is sent, since a short command's exit status can arrive right
  // behind the reply.
  std::function<Status()> attach = [ch, watch] {
    (*watch)->attach(ch);
    return Status{};
  };
  ZAV_CO_TRY_VOID(co_await conn->calls().run<void>(std::move(attach)));
  ZAV_CO_TRY_VOID(co_await request_exec(*conn, ch, command));
  auto* c = conn.get();
  auto handed = std::make_shared<ChannelHold>(std::move(channel));
  std::function<void(CompletionPtr<ExecOutput>)> begin = [c, handed, watch,
                                                          idle_limit](CompletionPtr<ExecOutput> d) {
    ssh_channel taken = handed->release();
    // Nothing is ever typed into a command: a command that reads its input ends at once.
    ssh_channel_send_eof(taken);
    auto* s = c->add_service(std::make_unique<ExecService>(*c, taken, std::move(*watch), d, idle_limit));
    // Output that came in with the reply may already sit in libssh's buffers, where poll cannot
    // see it, so it is read now; the service may be gone after this call.
    static_cast<ExecService*>(s)->pump();
  };
  co_return co_await loop_operation<ExecOutput>(conn->gate(), std::move(begin));
}

}  // namespace zav::ssh
