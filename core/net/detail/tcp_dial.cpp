#include "core/net/detail/tcp_dial.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>

namespace zav::detail {

namespace asio = boost::asio;
using asio::ip::tcp;

asio::awaitable<std::expected<tcp::socket, std::string>> tcp_dial(std::string host, std::uint16_t port) {
  constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
  auto executor = co_await asio::this_coro::executor;
  tcp::resolver resolver(executor);
  // Named first, then bound: g++ 12 destroys the hidden object of a structured binding of a
  // co_await result twice.
  auto resolved = co_await resolver.async_resolve(host, std::to_string(port), kTuple);
  auto& [rec, endpoints] = resolved;
  if (rec) co_return std::unexpected(rec.message());
  tcp::socket socket(executor);
  auto connected = co_await asio::async_connect(socket, endpoints, kTuple);
  auto& [cec, endpoint] = connected;
  if (cec) co_return std::unexpected(cec.message());
  boost::system::error_code ignored;
  socket.set_option(tcp::no_delay(true), ignored);  // a failure here only costs latency
  co_return std::move(socket);
}

}  // namespace zav::detail
