#include "core/net/ssh/ssh_agent.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/log/logger.hpp"
#include "core/net/ssh/ssh_error.hpp"
#include "core/unique_fd.hpp"

namespace zav::ssh {
namespace {

constexpr std::string_view kTarget = "zav_core::fs::sftp";
constexpr std::uint8_t kFailure = 5;
constexpr std::uint8_t kRequestIdentities = 11;
constexpr std::uint8_t kIdentitiesAnswer = 12;
constexpr std::uint32_t kMaxFrame = 256 * 1024;

std::uint32_t get_u32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         b[at + 3];
}

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8)
    out.push_back(static_cast<std::uint8_t>(v >> s));
}

void put_string(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> s) {
  put_u32(out, static_cast<std::uint32_t>(s.size()));
  out.insert(out.end(), s.begin(), s.end());
}

bool read_exact(int fd, std::uint8_t* buf, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool write_exact(int fd, const std::uint8_t* buf, std::size_t n) {
  while (n > 0) {
    ssize_t r = ::send(fd, buf, n, MSG_NOSIGNAL);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    buf += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

// One framed agent message (length prefix stripped).
bool read_frame(int fd, std::vector<std::uint8_t>& payload) {
  std::uint8_t len[4];
  if (!read_exact(fd, len, 4)) return false;
  std::uint32_t n = get_u32(len, 0);
  if (n == 0 || n > kMaxFrame) return false;
  payload.resize(n);
  return read_exact(fd, payload.data(), n);
}

bool write_frame(int fd, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  put_string(out, payload);
  return write_exact(fd, out.data(), out.size());
}

// Shuts sockets down from whichever thread cancels the login: libssh's agent calls block the loop
// thread on the relay's socket (and the relay on the agent's), so a cancel posted to that loop
// would wait for an agent that may never answer. Shared, so a late cancel finds it still there.
class Interrupter {
 public:
  void watch(int fd) {
    std::lock_guard lock(mutex_);
    if (fired_) ::shutdown(fd, SHUT_RDWR);
    fds_.push_back(fd);
  }
  void forget(int fd) {
    std::lock_guard lock(mutex_);
    std::erase(fds_, fd);
  }
  void fire() {
    std::lock_guard lock(mutex_);
    fired_ = true;
    for (int fd : fds_)
      ::shutdown(fd, SHUT_RDWR);
  }
  bool fired() {
    std::lock_guard lock(mutex_);
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::vector<int> fds_;
  bool fired_ = false;
};

// The connection to the user's agent (a blocking socket), used by the relay's thread.
class AgentSocket {
 public:
  AgentSocket(UniqueFd fd, std::shared_ptr<Interrupter> interrupter)
      : fd_(std::move(fd)), interrupter_(std::move(interrupter)) {
    interrupter_->watch(fd_.get());
  }
  ~AgentSocket() { interrupter_->forget(fd_.get()); }
  Result<std::vector<std::uint8_t>> exchange(std::span<const std::uint8_t> request) {
    std::lock_guard lock(mutex_);
    std::vector<std::uint8_t> reply;
    if (!fd_ || !write_frame(fd_.get(), request) || !read_frame(fd_.get(), reply))
      return fail(CoreError::auth("SSH agent: the agent connection broke"));
    return reply;
  }

 private:
  UniqueFd fd_;
  std::shared_ptr<Interrupter> interrupter_;
  std::mutex mutex_;
};

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
using Local = asio::local::stream_protocol;

struct AgentListing {
  UniqueFd agent;                   // the open connection, blocking
  std::vector<std::uint8_t> reply;  // the answer to the key-list request
};

// Connects to the agent and asks for its keys with Asio, so the connect time-out can end a wait
// for an agent that does not answer.
Task<Result<AgentListing>> list_agent_keys() {
  const char* path = std::getenv("SSH_AUTH_SOCK");
  if (!path || !*path)
    co_return fail(CoreError::auth("SSH agent: SSH_AUTH_SOCK is not set; is an agent running?"));
  if (std::strlen(path) >= sizeof(sockaddr_un::sun_path))
    co_return fail(CoreError::auth("SSH agent: the agent's socket path is too long"));
  Local::socket socket(co_await asio::this_coro::executor);
  auto connected = co_await socket.async_connect(Local::endpoint(path), kTuple);
  if (auto ec = std::get<0>(connected))
    co_return fail(CoreError::auth(fmt::format("SSH agent: cannot connect to {}: {}", path, ec.message())));
  auto broke = [] { return fail(CoreError::auth("SSH agent: the agent connection broke")); };
  const std::uint8_t request[] = {0, 0, 0, 1, kRequestIdentities};
  auto wrote = co_await asio::async_write(socket, asio::buffer(request), kTuple);
  if (std::get<0>(wrote)) co_return broke();
  std::uint8_t head[4];
  auto got_head = co_await asio::async_read(socket, asio::buffer(head), kTuple);
  if (std::get<0>(got_head)) co_return broke();
  std::uint32_t n = get_u32(head, 0);
  if (n == 0 || n > kMaxFrame) co_return broke();
  AgentListing out;
  out.reply.resize(n);
  auto got = co_await asio::async_read(socket, asio::buffer(out.reply), kTuple);
  if (std::get<0>(got)) co_return broke();
  out.agent = UniqueFd(socket.release());
  fcntl(out.agent.get(), F_SETFL, fcntl(out.agent.get(), F_GETFL) & ~O_NONBLOCK);
  co_return out;
}

// The relay libssh talks to: it lists only the current identity and passes everything else on.
class AgentRelay {
 public:
  AgentRelay(AgentSocket& agent, std::shared_ptr<Interrupter> interrupter)
      : agent_(agent), interrupter_(std::move(interrupter)) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) == 0) {
      libssh_end_ = sv[0];
      own_end_ = sv[1];
      interrupter_->watch(own_end_);
      thread_ = std::thread([this] { serve(); });
    }
  }
  ~AgentRelay() {
    if (own_end_ >= 0) {
      shutdown(own_end_, SHUT_RDWR);
      interrupter_->forget(own_end_);
    }
    if (thread_.joinable()) thread_.join();
    if (own_end_ >= 0) ::close(own_end_);
    if (libssh_end_ >= 0) ::close(libssh_end_);  // never handed to libssh
  }
  bool ok() const { return libssh_end_ >= 0; }
  // Handed to libssh, which closes it with the session.
  int take_libssh_end() {
    int fd = libssh_end_;
    libssh_end_ = -2;
    return fd;
  }
  void set_current(const AgentIdentity& id) {
    std::lock_guard lock(mutex_);
    current_ = id;
    last_refusal_.clear();
  }
  std::string last_refusal() {
    std::lock_guard lock(mutex_);
    return last_refusal_;
  }

 private:
  void serve() {
    std::vector<std::uint8_t> req;
    while (read_frame(own_end_, req)) {
      std::vector<std::uint8_t> reply;
      if (req[0] == kRequestIdentities) {
        std::lock_guard lock(mutex_);
        reply = identities_answer(std::span<const AgentIdentity>(&current_, 1));
      } else {
        auto r = agent_.exchange(req);
        if (!r) {
          std::lock_guard lock(mutex_);
          last_refusal_ = r.error().detail;
          reply = {kFailure};
        } else {
          reply = std::move(*r);
          if (!reply.empty() && reply[0] == kFailure) {
            std::lock_guard lock(mutex_);
            last_refusal_ = "the agent refused to sign";
          }
        }
      }
      if (!write_frame(own_end_, reply)) break;
    }
  }

  AgentSocket& agent_;
  std::shared_ptr<Interrupter> interrupter_;
  int libssh_end_ = -1;
  int own_end_ = -1;
  std::mutex mutex_;
  AgentIdentity current_;
  std::string last_refusal_;
  std::thread thread_;
};

}  // namespace

bool AgentIdentity::is_certificate() const {
  return key_type.find("-cert-v01@") != std::string::npos;
}

Result<std::vector<AgentIdentity>> parse_identities_answer(std::span<const std::uint8_t> p) {
  auto bad = [] { return fail(CoreError::auth("SSH agent: malformed key list")); };
  if (p.empty()) return bad();
  if (p[0] != kIdentitiesAnswer)
    return fail(CoreError::auth("SSH agent: the agent refused to list its keys"));
  if (p.size() < 5) return bad();
  std::uint32_t n = get_u32(p, 1);
  std::size_t at = 5;
  std::vector<AgentIdentity> out;
  auto take = [&](std::vector<std::uint8_t>& into) {
    if (p.size() - at < 4) return false;
    std::uint32_t len = get_u32(p, at);
    at += 4;
    if (p.size() - at < len) return false;
    into.assign(p.begin() + at, p.begin() + at + len);
    at += len;
    return true;
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    AgentIdentity id;
    std::vector<std::uint8_t> comment;
    if (!take(id.blob) || !take(comment)) return bad();
    id.comment.assign(comment.begin(), comment.end());
    if (id.blob.size() >= 4) {
      std::uint32_t tl = get_u32(id.blob, 0);
      if (tl <= id.blob.size() - 4) id.key_type.assign(id.blob.begin() + 4, id.blob.begin() + 4 + tl);
    }
    out.push_back(std::move(id));
  }
  return out;
}

std::vector<std::uint8_t> identities_answer(std::span<const AgentIdentity> identities) {
  std::vector<std::uint8_t> out{kIdentitiesAnswer};
  put_u32(out, static_cast<std::uint32_t>(identities.size()));
  for (const auto& id : identities) {
    put_string(out, id.blob);
    put_string(out, std::span(reinterpret_cast<const std::uint8_t*>(id.comment.data()), id.comment.size()));
  }
  return out;
}

Task<Result<LoginOutcome>> ssh_auth_agent(SshConnection& conn, std::string user) {
  (void)user;  // libssh logs in as the session's user, set at the handshake
  ZAV_CO_TRY(AgentListing listing, co_await list_agent_keys());
  ZAV_CO_TRY(auto identities, parse_identities_answer(listing.reply));
  if (identities.empty())
    co_return fail(CoreError::auth("the SSH agent holds no keys; add one with ssh-add"));

  auto interrupter = std::make_shared<Interrupter>();
  AgentSocket agent(std::move(listing.agent), interrupter);
  AgentRelay relay(agent, interrupter);
  if (!relay.ok()) co_return fail(CoreError::auth("SSH agent: cannot set up the agent relay"));
  // Ours until libssh has it (it closes it with the session): a set-up that never runs closes it.
  auto fd = std::make_shared<UniqueFd>(relay.take_libssh_end());
  auto* c = &conn;
  std::function<Status()> hand_over = [c, fd]() -> Status {
    if (ssh_set_agent_socket(c->session(), fd->get()) != SSH_OK) return fail(ssh_error_to_core(c->session()));
    fd->release();
    return {};
  };
  ZAV_CO_TRY_VOID(co_await conn.calls().run<void>(std::move(hand_over)));

  LoginOutcome last;  // refused, empty method list
  for (const auto& id : identities) {
    if (id.is_certificate()) continue;
    relay.set_current(id);
    std::function<int(ssh_session)> login = [](ssh_session s) { return ssh_userauth_agent(s, nullptr); };
    // The signing blocks the loop until the agent answers; a cancel shuts the relay down first.
    std::function<void()> interrupt = [interrupter] { interrupter->fire(); };
    auto r = co_await auth_step(conn, std::move(login), std::move(interrupt));
    if (interrupter->fired()) co_return fail(CoreError::cancelled());
    if (!r) {
      if (r.error().is(CoreError::Kind::Cancelled) || !conn.is_connected()) co_return fail(r.error());
      std::string why = relay.last_refusal();
      ZAV_LOG_DEBUG(kTarget, "SSH agent key refused: {}", why.empty() ? r.error().message() : why);
      continue;
    }
    if (r->kind != LoginOutcome::Kind::Refused) co_return *r;
    last = *r;
  }
  co_return last;
}

}  // namespace zav::ssh
