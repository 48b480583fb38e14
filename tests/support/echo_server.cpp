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

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

asio::awaitable<void> serve(tcp::socket socket) {
  auto [wec, wn] = co_await asio::async_write(socket, asio::buffer(kEchoBanner), kTuple);
  if (wec) co_return;
  std::array<char, 64 * 1024> buf;
  for (;;) {
    auto [rec, n] = co_await socket.async_read_some(asio::buffer(buf), kTuple);
    if (rec) co_return;
    auto [ec, m] = co_await asio::async_write(socket, asio::buffer(buf.data(), n), kTuple);
    if (ec) co_return;
  }
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(kTuple);
    if (ec) co_return;
    asio::co_spawn(acceptor.get_executor(), serve(std::move(socket)), asio::detached);
  }
}

}  // namespace

struct EchoServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
  std::thread thread;
};

EchoServer::EchoServer() : impl_(std::make_unique<Impl>()) {
  asio::co_spawn(impl_->io, accept_loop(impl_->acceptor), asio::detached);
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

EchoServer::~EchoServer() {
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t EchoServer::port() const {
  return impl_->acceptor.local_endpoint().port();
}

}  // namespace zav::test
