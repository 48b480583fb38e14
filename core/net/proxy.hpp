// The proxy tunnel: a TCP stream to a target host and port, directly or through a SOCKS5
// (RFC 1928, login by RFC 1929) or HTTP CONNECT proxy. The socket answered is positioned exactly at
// the first byte of the tunnelled connection (no byte after the proxy's reply is consumed), with
// TCP no-delay on, bound to the awaiting coroutine's executor.
//
// Errors: proxy protocol failures and refusals are CoreError::Connection "proxy: …"; login
// refusals CoreError::Auth; socket failures during the SOCKS5 exchange and while writing the HTTP
// request CoreError::Io. Cancellation: the operations honour the awaiting coroutine's cancellation
// slot; a cancelled or failed call closes its socket before answering. Any number of calls may run
// at once; they share nothing.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/net/resolved_proxy.hpp"

namespace zav {

// CoreError::Connection with the detail "proxy: {text}".
CoreError proxy_error(std::string_view text);

// Dials `host`:`port` through `proxy`. No time-out of its own: the caller bounds it.
Task<Result<asio::ip::tcp::socket>> connect_via_proxy(const ResolvedProxy& proxy, std::string host,
                                                      std::uint16_t port);

// Dials `host`:`port` directly (every resolved address in turn). No time-out of its own.
// Failure: CoreError::Connection "cannot reach {host}:{port}: {system error}".
Task<Result<asio::ip::tcp::socket>> connect_tcp(std::string host, std::uint16_t port);

// The entry point of the backends: through `proxy` when given, else directly, all within
// `timeout`, which covers resolution, the TCP connect and the whole proxy handshake. When the
// time-out strikes: CoreError::Connection "timed out connecting to {host}:{port}".
Task<Result<asio::ip::tcp::socket>> open_tcp_stream(const std::optional<ResolvedProxy>& proxy,
                                                    std::string host, std::uint16_t port,
                                                    std::chrono::milliseconds timeout);

}  // namespace zav
