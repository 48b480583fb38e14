// Resolving a host name and connecting to the first of its addresses that accepts, with TCP
// no-delay on. Answers the socket or the system's text of the last failure. For core/net only.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <expected>
#include <string>

namespace zav::detail {

boost::asio::awaitable<std::expected<boost::asio::ip::tcp::socket, std::string>> tcp_dial(std::string host,
                                                                                          std::uint16_t port);

}  // namespace zav::detail
