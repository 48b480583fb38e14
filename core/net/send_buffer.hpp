// Room for a bulk upload on a long link. The system sizes a socket's send buffer by itself, up to a
// ceiling; on a link with a long round trip that ceiling, not the link, caps the rate (bytes in
// flight over the round trip). Where the system lets a program ask for more than the ceiling and
// the round trip is long, widen_send_buffer asks for it, and keeps the part not yet sent small, so
// that progress and a cancel stay close to what is on the wire. Elsewhere it changes nothing (on a
// short link a fixed buffer only costs). Any thread.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>

namespace zav {

// The most a program may ask for, at most this much: past it, memory grows and rate does not.
inline constexpr std::int64_t kSendBufferWish = 16 * 1024 * 1024;
// Bytes queued but not sent that wake the writer.
inline constexpr int kUnsentLowWater = 1024 * 1024;
// Shorter round trips carry gigabytes a second within the system's own ceiling.
inline constexpr std::chrono::microseconds kLongRoundTrip{2000};

// A failure only leaves the socket as the system set it up.
void widen_send_buffer(boost::asio::ip::tcp::socket& socket);

// The size to ask for (the system doubles it), or 0 when asking would not help: the system's limit
// for programs (`user_max`) against its own sizing's ceiling (`auto_max`; Linux books double what
// it is asked for, the half being its overhead), and the connection's round trip so far.
std::int64_t send_buffer_request(std::int64_t user_max, std::int64_t auto_max,
                                 std::chrono::microseconds round_trip);

}  // namespace zav
