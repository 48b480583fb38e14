// The proxy dialogues on a socket; the bytes themselves come from proxy_wire.
#include "core/net/proxy.hpp"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <array>

#include "core/net/detail/tcp_dial.hpp"
#include "core/net/proxy_wire.hpp"

namespace zav {
namespace {

using asio::ip::tcp;
// With as_tuple a failed operation hands back its error code as a value instead of throwing, so
// the coroutines below can turn it into a Result.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// async_read completes only when all N bytes have arrived or the stream fails. A peer that closes
// after fewer bytes therefore gives an error, never a partly filled array.
template <std::size_t N>
Task<Result<std::array<std::uint8_t, N>>> read_exact(tcp::socket& socket) {
  std::array<std::uint8_t, N> bytes{};
  auto io = co_await asio::async_read(socket, asio::buffer(bytes), kTuple);
  auto& [ec, n] = io;
  if (ec) co_return fail(CoreError::from_error_code(ec));
  co_return bytes;
}

// `count` must not exceed the 257 bytes of `scratch`, as asio::buffer takes the pointer and size
// on trust. The largest request is a bound domain name of 255 bytes plus its two port bytes,
// exactly 257.
Task<Status> skip_exact(tcp::socket& socket, std::size_t count) {
  std::array<std::uint8_t, 257> scratch{};
  auto io = co_await asio::async_read(socket, asio::buffer(scratch.data(), count), kTuple);
  auto& [ec, n] = io;
  if (ec) co_return fail(CoreError::from_error_code(ec));
  co_return Status{};
}

Task<Status> write_all(tcp::socket& socket, std::string_view bytes) {
  auto io = co_await asio::async_write(socket, asio::buffer(bytes.data(), bytes.size()), kTuple);
  auto& [ec, n] = io;
  if (ec) co_return fail(CoreError::from_error_code(ec));
  co_return Status{};
}

// Strict turn-taking: each message goes out only after the previous reply has been read and
// judged, and every read takes exactly the bytes that reply holds. Any failing step ends the
// dialogue at once; closing the socket is left to connect_via_proxy.
Task<Status> socks5_handshake(tcp::socket& socket, const ResolvedProxy& proxy, std::string_view host,
                              std::uint16_t port) {
  const bool offer = proxy.offers_login();
  ZAV_CO_TRY_VOID(co_await write_all(socket, proxy_wire::socks5_greeting(offer)));
  ZAV_CO_TRY(auto choice, co_await read_exact<2>(socket));
  ZAV_CO_TRY(const bool login, proxy_wire::socks5_method_choice(choice, offer));
  if (login) {
    ZAV_CO_TRY(auto request,
               proxy_wire::socks5_login(proxy.username.value_or(""), proxy.password.value_or("")));
    ZAV_CO_TRY_VOID(co_await write_all(socket, request));
    ZAV_CO_TRY(auto reply, co_await read_exact<2>(socket));
    ZAV_CO_TRY_VOID(proxy_wire::socks5_login_reply(reply));
  }
  ZAV_CO_TRY(auto request, proxy_wire::socks5_connect_request(host, port));
  ZAV_CO_TRY_VOID(co_await write_all(socket, request));
  // The length of the whole reply is not known yet: the fourth of these bytes, the address type,
  // decides how much follows.
  ZAV_CO_TRY(auto head, co_await read_exact<4>(socket));
  ZAV_CO_TRY(auto bound, proxy_wire::socks5_reply_head(head, host, port));
  std::size_t rest = bound.fixed;
  if (bound.length_prefixed) {
    ZAV_CO_TRY(auto length, co_await read_exact<1>(socket));
    // The length byte counts the name alone, and two port bytes come after it: a length of 11
    // leaves 13 bytes to skip.
    rest = std::size_t{length[0]} + 2;
  }
  // The bound address is not used, but it has to be drained, or its bytes would be read as the
  // start of the tunnelled connection.
  co_return co_await skip_exact(socket, rest);
}

Task<Status> http_handshake(tcp::socket& socket, const ResolvedProxy& proxy, std::string_view host,
                            std::uint16_t port) {
  ZAV_CO_TRY_VOID(co_await write_all(socket, proxy_wire::http_connect_request(proxy, host, port)));
  // One byte at a time so that nothing of the tunnelled protocol is taken from the socket.
  std::string head;
  for (;;) {
    char byte = 0;
    auto io = co_await socket.async_read_some(asio::buffer(&byte, 1), kTuple);
    auto& [ec, n] = io;
    // A cancelled or broken read ends here too, under the same text as an orderly close.
    if (ec || n == 0) co_return fail(proxy_error("closed the connection"));
    head.push_back(byte);
    // Tested before the limit, so a head whose blank line ends exactly at byte 16385 is still
    // accepted.
    if (head.ends_with("\r\n\r\n")) break;
    if (head.size() >= proxy_wire::kHttpReplyHeadLimit) co_return fail(proxy_error("reply too long"));
  }
  co_return proxy_wire::http_connect_reply(head);
}

}  // namespace

CoreError proxy_error(std::string_view text) {
  return CoreError::connection(fmt::format("proxy: {}", text));
}

// `host` is taken by value and lives in the coroutine frame, which keeps the views handed to the
// handshakes valid while they are suspended. `proxy` is only a reference and must outlive the
// await.
Task<Result<tcp::socket>> connect_via_proxy(const ResolvedProxy& proxy, std::string host,
                                            std::uint16_t port) {
  // Targets the request cannot carry fail before the proxy is contacted.
  if (proxy.kind == ProxyKind::Socks5) {
    ZAV_CO_TRY_VOID(proxy_wire::socks5_check_host(host));
  } else {
    ZAV_CO_TRY_VOID(proxy_wire::http_check_host(host));
    ZAV_CO_TRY_VOID(proxy_wire::http_check_login(proxy));
  }
  auto dialed = co_await detail::tcp_dial(proxy.host, proxy.port);
  if (!dialed) {
    co_return fail(
        proxy_error(fmt::format("cannot reach {}:{}: {}", proxy.host, proxy.port, dialed.error())));
  }
  tcp::socket socket = std::move(*dialed);
  // Not a conditional expression: g++ 12 miscompiles co_await inside "?:".
  Status done;
  if (proxy.kind == ProxyKind::Socks5) {
    done = co_await socks5_handshake(socket, proxy, host, port);
  } else {
    done = co_await http_handshake(socket, proxy, host, port);
  }
  if (!done) {
    // The overload with an error code keeps a failing close from throwing, so the caller still
    // gets the handshake's own error.
    boost::system::error_code ignored;
    socket.close(ignored);
    co_return fail(std::move(done.error()));
  }
  co_return socket;
}

Task<Result<tcp::socket>> connect_tcp(std::string host, std::uint16_t port) {
  auto dialed = co_await detail::tcp_dial(host, port);
  if (!dialed)
    co_return fail(CoreError::connection(fmt::format("cannot reach {}:{}: {}", host, port, dialed.error())));
  // A socket can be moved but not copied, and `*dialed` is not a plain local name that co_return
  // would move by itself.
  co_return std::move(*dialed);
}

}  // namespace zav
