/*
 * Listens on a free loopback port, sends each client a banner and then returns the bytes it
 * receives until reading or writing fails. One background thread runs the accept loop and the
 * connections as coroutines.
 */
#include "tests/support/echo_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <thread>

namespace zav::test {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

// Errors come back as the first tuple element instead of being thrown.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> serve(tcp::socket socket) {
  auto banner_sent = co_await asio::async_write(socket, asio::buffer(kEchoBanner), kTuple);
  auto& [wec, wn] = banner_sent;
  if (wec) co_return;
  std::array<char, 64 * 1024> buf;
  for (;;) {
    auto got = co_await socket.async_read_some(asio::buffer(buf), kTuple);
    auto& [rec, n] = got;
    if (rec) co_return;
    auto echoed = co_await asio::async_write(socket, asio::buffer(buf.data(), n), kTuple);
    auto& [ec, m] = echoed;
    if (ec) co_return;
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor) {
  for (;;) {
    auto accepted = co_await acceptor.async_accept(kTuple);
    auto& [ec, socket] = accepted;
    if (ec) co_return;
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
  }
}

}  // namespace

struct EchoServer::Impl {
  asio::io_context io;
  // Port 0 lets the system choose. `io` must be declared first because the acceptor is built on
  // it.
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::thread thread;
};

EchoServer::EchoServer() : impl_(std::make_unique<Impl>()) {
  // Queued before the thread starts, since run() returns at once when it has no work.
  asio::co_spawn(impl_->io, accept_loop(impl_->acceptor), asio::detached);
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

EchoServer::~EchoServer() {
  // Without stop(), the pending accept would keep run() going and join() would hang.
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t EchoServer::port() const {
  return impl_->acceptor.local_endpoint().port();
}

}  // namespace zav::test
