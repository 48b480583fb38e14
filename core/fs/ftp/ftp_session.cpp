// The control connection: commands, replies, owed replies, login and the TLS steps.
#include "core/fs/ftp/ftp_session.hpp"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <array>

#include "core/async/timeout.hpp"
#include "core/fs/ftp/ftp_error.hpp"
#include "core/log/logger.hpp"

namespace zav::ftp {
namespace {

constexpr std::string_view kLog = "zav_core::fs::ftp";

}  // namespace

std::shared_ptr<FtpSession> FtpSession::make(Strand strand, tcp::socket socket, std::string server_name,
                                             FtpClientOptions options) {
  auto s = std::make_shared<FtpSession>(std::move(strand), std::move(socket), std::move(server_name),
                                        std::move(options));
  std::weak_ptr<FtpSession> weak = s;
  s->watch_.set_on_fire([weak] {
    if (auto live = weak.lock()) live->on_idle();
  });
  return s;
}

FtpSession::FtpSession(Strand strand, tcp::socket socket, std::string server_name, FtpClientOptions options)
    : strand_(std::move(strand)),
      server_name_(std::move(server_name)),
      options_(std::move(options)),
      watch_(strand_, options_.idle_timeout) {
  ErrorCode ec;
  peer_ = socket.remote_endpoint(ec);
  local_ = socket.local_endpoint(ec);
  control_ = std::make_unique<FtpStream>(std::move(socket), watch_);
}

FtpSession::~FtpSession() {
  if (resume_) SSL_SESSION_free(resume_);
}

void FtpSession::mark_lost() {
  lost_.store(true, std::memory_order_release);
}

void FtpSession::on_idle() {
  mark_lost();
}

CoreError FtpSession::lost_with(CoreError e) {
  mark_lost();
  control_->close();
  return e;
}

CoreError FtpSession::reply_error(const FtpReply& reply) {
  // 421: the server is closing the connection. 522: it refused a data connection's TLS, which no
  // retry on this session mends (a TLS session that can no longer be resumed).
  if (reply.code == 421 || reply.code == 522) mark_lost();
  return ftp_error_to_core(FtpFailure{FtpFailure::Reply{reply.code, reply.text}});
}

void FtpSession::set_data_proxy(ResolvedProxy proxy, std::string site_host) {
  data_proxy_ = std::move(proxy);
  data_proxy_host_ = std::move(site_host);
}

Task<Result<FtpReply>> FtpSession::read_reply() {
  std::array<std::uint8_t, 4096> buf;
  for (;;) {
    if (auto got = reader_.next()) {
      if (!*got) co_return fail(lost_with(got->error()));
      FtpReply reply = std::move(**got);
      ZAV_LOG_DEBUG(kLog, "ftp< {} {}", reply.code, reply.text);
      if (reply.preliminary()) {
        const auto now = std::chrono::steady_clock::now();
        if (preliminary_run_++ == 0) preliminary_since_ = now;
        if (preliminary_run_ > kMaxPreliminary)
          co_return fail(lost_with(CoreError::protocol(
              fmt::format("the server sent more than {} preliminary replies", kMaxPreliminary))));
        if (now - preliminary_since_ > options_.idle_timeout) co_return fail(lost_with(idle_timeout_error()));
      } else {
        preliminary_run_ = 0;
        if (awaiting_ > 0) --awaiting_;
      }
      co_return reply;
    }
    if (lost_.load(std::memory_order_acquire))
      co_return fail(CoreError::connection("the connection to the site was lost"));
    auto n = co_await control_->read_some(buf);
    if (!n) co_return fail(lost_with(n.error()));
    if (*n == 0) co_return fail(lost_with(CoreError::connection("the server closed the connection")));
    reader_.feed(std::string_view(reinterpret_cast<const char*>(buf.data()), *n));
  }
}

Task<Result<FtpReply>> FtpSession::read_final() {
  for (;;) {
    ZAV_CO_TRY(FtpReply reply, co_await read_reply());
    if (!reply.preliminary()) co_return reply;
  }
}

Task<Status> FtpSession::abort_exchange() {
  // ABOR also closes a passive listener on some servers.
  held_.reset();
  ZAV_CO_TRY_VOID(co_await write_command("ABOR", ""));
  // Owed: the transfer's final reply and ABOR's. A transfer cut off answers 426 (or its own end,
  // 226, when it was over already) and ABOR then 226 or 225; 225 alone says no transfer was left,
  // and so nothing else will come.
  while (awaiting_ > 0) {
    ZAV_CO_TRY(FtpReply reply, co_await read_reply());
    if (reply.code == 225) awaiting_ = 0;
    if (reply.code >= 400)
      ZAV_LOG_DEBUG(kLog, "ftp: reply of an abandoned transfer: {} {}", reply.code, reply.text);
  }
  co_return Status{};
}

Task<void> FtpSession::abort_owed() {
  if (awaiting_ == 0 || !connected()) co_return;
  auto exchange = abort_exchange();
  // Named: g++ 12 may destroy a temporary of the co_await expression twice.
  CoreError late = CoreError::connection("the server did not answer the abort in time");
  auto done = co_await with_timeout(options_.abort_wait, std::move(exchange), std::move(late));
  if (!done) {
    ZAV_LOG_DEBUG(kLog, "ftp: abort failed, dropping the connection: {}", done.error().message());
    (void)lost_with(std::move(done.error()));
  }
}

Task<Status> FtpSession::send(std::string_view verb, std::string_view arg) {
  const Command one[] = {{verb, arg}};
  co_return co_await send_all(one);
}

Task<Status> FtpSession::send_all(std::span<const Command> commands) {
  for (const Command& c : commands)
    ZAV_CO_TRY_VOID(check_argument(c.arg));
  if (lost_.load(std::memory_order_acquire))
    co_return fail(CoreError::connection("the connection to the site was lost"));
  // Something left a reply owed without settling it: never let it answer these commands.
  if (awaiting_ > 0) co_await abort_owed();
  co_return co_await write_commands(commands);
}

Task<Status> FtpSession::write_command(std::string_view verb, std::string_view arg) {
  const Command one[] = {{verb, arg}};
  co_return co_await write_commands(one);
}

Task<Status> FtpSession::write_commands(std::span<const Command> commands) {
  std::string lines;
  for (const Command& c : commands) {
    ZAV_CO_TRY(std::string line, command_line(c.verb, c.arg));
    // The password never reaches a log line.
    if (c.verb == "PASS")
      ZAV_LOG_DEBUG(kLog, "ftp> PASS ****");
    else
      ZAV_LOG_DEBUG(kLog, "ftp> {}", std::string_view(line).substr(0, line.size() - 2));
    lines += line;
  }
  if (lost_.load(std::memory_order_acquire))
    co_return fail(CoreError::connection("the connection to the site was lost"));
  // One write: commands going together leave in one segment.
  auto sent = co_await control_->write_all(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(lines.data()), lines.size()));
  if (!sent) co_return fail(lost_with(sent.error()));
  awaiting_ += static_cast<unsigned>(commands.size());
  co_return Status{};
}

Task<Result<FtpReply>> FtpSession::command(std::string_view verb, std::string_view arg) {
  ZAV_CO_TRY_VOID(co_await send(verb, arg));
  co_return co_await read_final();
}

Task<Result<std::vector<FtpReply>>> FtpSession::pipeline(std::span<const Command> commands,
                                                         bool ask_passive) {
  std::vector<FtpReply> replies;
  if (commands.empty()) co_return replies;
  const bool ask = ask_passive && passive_works_ && mode_ != FtpDataMode::Active && !held_;
  std::vector<Command> all(commands.begin(), commands.end());
  if (ask) all.push_back({passive_verb(), ""});
  ZAV_CO_TRY_VOID(co_await send_all(all));
  replies.reserve(commands.size());
  for (std::size_t i = 0; i < commands.size(); ++i) {
    ZAV_CO_TRY(FtpReply reply, co_await read_final());
    replies.push_back(std::move(reply));
  }
  if (ask) {
    // Not part of the answer: a refusal only means the transfer asks again (a 421 still loses the
    // connection).
    ZAV_CO_TRY(FtpReply passive, co_await read_final());
    auto target = target_of(passive);
    if (target) {
      held_ = HeldPassive{std::move(*target), std::chrono::steady_clock::now()};
    } else {
      // Asked alone from now on, never again with a transfer command behind it.
      passive_works_ = false;
      ZAV_LOG_DEBUG(kLog, "ftp: passive port asked ahead not given: {}", target.error().message());
    }
  }
  co_return replies;
}

std::optional<std::chrono::steady_clock::time_point> FtpSession::passive_held_since() const {
  if (!held_) return std::nullopt;
  return held_->since;
}

Task<void> FtpSession::give_up_passive() {
  if (!held_ || !connected()) co_return;
  held_.reset();
  // Answered 225 or 226 when no transfer runs; whatever the answer, nothing more is owed.
  auto reply = co_await command("ABOR");
  if (reply && reply->code >= 400) (void)reply_error(*reply);
}

Task<Result<FtpReply>> FtpSession::expect(std::string_view verb, std::string_view arg, unsigned ok,
                                          unsigned also) {
  ZAV_CO_TRY(FtpReply reply, co_await command(verb, arg));
  if (reply.code == ok || (also != 0 && reply.code == also)) co_return reply;
  co_return fail(reply_error(reply));
}

Task<Status> FtpSession::read_greeting() {
  ++awaiting_;  // the greeting is the reply to the connection itself
  ZAV_CO_TRY(FtpReply reply, co_await read_final());
  if (reply.code != 220) co_return fail(reply_error(reply));
  co_return Status{};
}

Task<Status> FtpSession::start_tls_now() {
  if (!tls_) {
    ZAV_CO_TRY(tls_, make_tls_context(options_.extra_ca_file));
  }
  auto done = co_await control_->start_tls(*tls_, server_name_, nullptr);
  if (!done) co_return fail(lost_with(done.error()));
  co_return Status{};
}

Task<Status> FtpSession::auth_tls() {
  ZAV_CO_TRY_VOID(co_await expect("AUTH", "TLS", 234));
  co_return co_await start_tls_now();
}

Task<Status> FtpSession::protect_data() {
  ZAV_CO_TRY_VOID(co_await expect("PBSZ", "0", 200));
  ZAV_CO_TRY_VOID(co_await expect("PROT", "P", 200));
  protect_data_ = true;
  co_return Status{};
}

Task<Status> FtpSession::login(std::string user, std::string password) {
  ZAV_CO_TRY(FtpReply reply, co_await command("USER", user));
  if (reply.code == 230) co_return Status{};
  if (reply.code != 331) co_return fail(reply_error(reply));
  ZAV_CO_TRY_VOID(co_await expect("PASS", password, 230));
  co_return Status{};
}

Task<Status> FtpSession::quit() {
  auto r = co_await command("QUIT");
  mark_lost();
  control_->close();
  if (!r) co_return fail(r.error());
  co_return Status{};
}

}  // namespace zav::ftp
