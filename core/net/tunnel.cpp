// The one time-out over a whole dial: resolution, TCP connect and the proxy handshake.
#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/net/proxy.hpp"

namespace zav {

using asio::ip::tcp;

namespace {

Task<Result<tcp::socket>> dial(std::optional<ResolvedProxy> proxy, std::string host, std::uint16_t port) {
  if (proxy) co_return co_await connect_via_proxy(*proxy, std::move(host), port);
  co_return co_await connect_tcp(std::move(host), port);
}

}  // namespace

Task<Result<tcp::socket>> open_tcp_stream(const std::optional<ResolvedProxy>& proxy, std::string host,
                                          std::uint16_t port, std::chrono::milliseconds timeout) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  const std::string target = fmt::format("{}:{}", host, port);
  // The loser of the race is cancelled; a half-made tunnel is closed with its coroutine frame.
  auto winner = co_await (dial(proxy, std::move(host), port) || timer.async_wait(asio::use_awaitable));
  if (winner.index() == 1)
    co_return fail(CoreError::connection(fmt::format("timed out connecting to {}", target)));
  co_return std::move(std::get<0>(winner));
}

}  // namespace zav
