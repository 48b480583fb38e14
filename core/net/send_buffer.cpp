#include "core/net/send_buffer.hpp"

#include <algorithm>
#include <fstream>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

namespace zav {

std::int64_t send_buffer_request(std::int64_t user_max, std::int64_t auto_max,
                                 std::chrono::microseconds round_trip) {
  if (round_trip < kLongRoundTrip || user_max <= 0 || auto_max <= 0) return 0;
  const std::int64_t ask = std::min(user_max, kSendBufferWish);
  return 2 * ask > auto_max ? ask : 0;
}

#if defined(__linux__)
namespace {

// The last number of a /proc/sys file (tcp_wmem holds three: least, default, ceiling); -1 when
// it cannot be read.
std::int64_t last_number(const char* path) {
  std::ifstream in(path);
  std::int64_t value = -1, n = 0;
  while (in >> n)
    value = n;
  return value;
}

// Read once: the system's limits, as they were when the first upload began.
struct Limits {
  std::int64_t user_max, auto_max;
};
const Limits& limits() {
  static const Limits read{last_number("/proc/sys/net/core/wmem_max"),
                           last_number("/proc/sys/net/ipv4/tcp_wmem")};
  return read;
}

}  // namespace

void widen_send_buffer(boost::asio::ip::tcp::socket& socket) {
  if (!socket.is_open()) return;
  const int fd = socket.native_handle();
  tcp_info info{};
  socklen_t info_size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &info_size) != 0) return;
  const std::int64_t request =
      send_buffer_request(limits().user_max, limits().auto_max, std::chrono::microseconds(info.tcpi_rtt));
  if (request == 0) return;
  const int size = static_cast<int>(request);
  if (::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size) != 0) return;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentLowWater, sizeof kUnsentLowWater);
}
#else
// Other systems grow the send buffer with the link on their own.
void widen_send_buffer(boost::asio::ip::tcp::socket&) {}
#endif

}  // namespace zav
