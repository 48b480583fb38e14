#include "core/net/send_buffer.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <boost/asio/io_context.hpp>

namespace zav {
namespace {

constexpr std::int64_t kMiB = 1024 * 1024;

TEST(SendBuffer, AsksOnlyWhereThatRaisesTheSystemsOwnCeilingOnALongLink) {
  using std::chrono::microseconds;
  struct Case {
    std::int64_t user_max, auto_max;
    microseconds round_trip;
    std::int64_t request;
  };
  for (const Case& c : {
           Case{212992, 4 * kMiB, microseconds(20000), 0},    // a stock limit: asking would shrink it
           Case{2 * kMiB, 4 * kMiB, microseconds(20000), 0},  // doubled, no more than the ceiling
           Case{4 * kMiB, 4 * kMiB, microseconds(20000), 4 * kMiB},
           Case{64 * kMiB, 4 * kMiB, microseconds(20000), kSendBufferWish},
           Case{4 * kMiB, 4 * kMiB, microseconds(2000), 4 * kMiB},
           Case{4 * kMiB, 4 * kMiB, microseconds(1999), 0},  // a short link: the ceiling is far
           Case{4 * kMiB, 4 * kMiB, microseconds(0), 0},
           Case{-1, 4 * kMiB, microseconds(20000), 0},  // limits that could not be read
           Case{4 * kMiB, -1, microseconds(20000), 0},
       }) {
    SCOPED_TRACE(testing::Message() << c.user_max << " " << c.auto_max << " " << c.round_trip.count());
    EXPECT_EQ(send_buffer_request(c.user_max, c.auto_max, c.round_trip), c.request);
  }
}

int option(int fd, int level, int name) {
  int value = 0;
  socklen_t size = sizeof value;
  EXPECT_EQ(::getsockopt(fd, level, name, &value, &size), 0);
  return value;
}

// Loopback has no round trip to speak of: the socket stays as the system made it.
TEST(SendBuffer, AShortLinkKeepsTheSystemsOwnSizing) {
  namespace ip = boost::asio::ip;
  boost::asio::io_context io;
  ip::tcp::acceptor acceptor(io, ip::tcp::endpoint(ip::address_v4::loopback(), 0));
  ip::tcp::socket socket(io);
  socket.connect(acceptor.local_endpoint());
  const int fd = socket.native_handle();
  const int before = option(fd, SOL_SOCKET, SO_SNDBUF);
  widen_send_buffer(socket);
  EXPECT_EQ(option(fd, SOL_SOCKET, SO_SNDBUF), before);
  EXPECT_EQ(option(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT), 0);
}

}  // namespace
}  // namespace zav
