/*
 * Accepts loopback connections and forwards each one to the target port with two coroutines, one
 * per direction, that share both sockets. All of them run on one io_context driven by a single
 * thread, so they need no locks. The acceptor listens before that thread starts, so port() is
 * valid as soon as the constructor returns.
 */
#include "tests/support/throttled_relay.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <chrono>
#include <thread>

namespace zav::test {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Errors come back as the first tuple element instead of being thrown, so a closed connection
// simply ends a loop.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Copies `from` to `to`; with a rate, each piece leaves no earlier than the rate allows.
asio::awaitable<void> pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to,
                           std::uint64_t bytes_per_second) {
  std::array<char, 4096> buf;
  asio::steady_timer timer(from->get_executor());
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    auto got = co_await from->async_read_some(asio::buffer(buf), kTuple);
    auto& [rec, n] = got;
    if (rec) break;
    if (bytes_per_second) {
      // An idle spell earns at most 20 ms of credit, which keeps a long pause from being followed
      // by a large burst. At 100,000 bytes per second a 4096-byte piece then moves the due time on
      // by 40,960 microseconds.
      due = std::max(due, std::chrono::steady_clock::now() - std::chrono::milliseconds(20));
      due += std::chrono::microseconds(n * 1'000'000 / bytes_per_second);
      timer.expires_at(due);
      co_await timer.async_wait(kTuple);
    }
    auto sent = co_await asio::async_write(*to, asio::buffer(buf.data(), n), kTuple);
    auto& [wec, m] = sent;
    if (wec) break;
  }
  boost::system::error_code ignored;
  // Passes the end of the stream on as a half-close, so the opposite pump can still deliver its
  // remaining data.
  to->shutdown(tcp::socket::shutdown_send, ignored);
  from->shutdown(tcp::socket::shutdown_receive, ignored);
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor, std::uint16_t target, std::uint64_t rate) {
  for (;;) {
    auto accepted = co_await acceptor.async_accept(kTuple);
    auto& [ec, client] = accepted;
    if (ec) co_return;
    auto server = std::make_shared<tcp::socket>(acceptor.get_executor());
    const tcp::endpoint peer(asio::ip::address_v4::loopback(), target);
    auto connected = co_await server->async_connect(peer, kTuple);
    auto& [cec] = connected;
    // The accepted client is closed as it goes out of scope, and the relay keeps accepting.
    if (cec) continue;
    auto c = std::make_shared<tcp::socket>(std::move(client));
    asio::co_spawn(acceptor.get_executor(), pump(c, server, rate), asio::detached);
    // Rate 0 skips the timer.
    asio::co_spawn(acceptor.get_executor(), pump(server, c, 0), asio::detached);
  }
}

}  // namespace

struct ThrottledRelay::Impl {
  asio::io_context io;
  // Built from io, so it must be declared after it; port 0 lets the system choose.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::thread thread;
};

ThrottledRelay::ThrottledRelay(std::uint16_t target_port, std::uint64_t uplink_bytes_per_second)
    : impl_(std::make_unique<Impl>()) {
  asio::co_spawn(impl_->io, accept_loop(impl_->acceptor, target_port, uplink_bytes_per_second),
                 asio::detached);
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

ThrottledRelay::~ThrottledRelay() {
  // run() would not return while the accept is pending, and the thread must be joined before the
  // io_context it uses is freed.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t ThrottledRelay::port() const {
  return impl_->acceptor.local_endpoint().port();
}

}  // namespace zav::test
