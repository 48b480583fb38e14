// FtpStream's idle rule on a real socket: a peer that takes the bytes slowly but steadily is
// progress, however long one write of a whole chunk lasts.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/fs/ftp/ftp_stream.hpp"
#include "tests/support/task_runner.hpp"

namespace zav::test {
namespace {

using ftp::FtpStream;
using ftp::IdleWatch;
using ftp::tcp;

// A listener on 127.0.0.1 with a small receive window whose one connection is read 2 KiB every
// 10 ms (about 200 KB/s) until the writer closes.
class SlowReader {
 public:
  SlowReader() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int small = 4096;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listen_fd_, 1);
    socklen_t len = sizeof at;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      char buf[2048];
      for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        got_ += static_cast<std::size_t>(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      ::close(fd);
    });
  }
  ~SlowReader() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
  }
  std::uint16_t port() const { return port_; }
  std::size_t got() const { return got_; }

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<std::size_t> got_{0};
  std::thread thread_;
};

Task<Status> write_slowly(std::uint16_t port, std::size_t size, std::chrono::milliseconds idle) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  tcp::socket sock(strand);
  ErrorCode ec;
  sock.open(tcp::v4(), ec);
  sock.set_option(asio::socket_base::send_buffer_size(4096), ec);
  const tcp::endpoint peer(asio::ip::address_v4::loopback(), port);
  co_await sock.async_connect(peer, asio::use_awaitable);
  IdleWatch watch(strand, idle);
  Status written;
  {
    FtpStream stream(std::move(sock), watch);
    const std::vector<std::uint8_t> chunk(size, 'x');
    written = co_await stream.write_all(chunk);
  }
  watch.rest();
  co_return written;
}

class FtpStreamIdle : public ::testing::Test, public TaskRunner {};

TEST_F(FtpStreamIdle, ASlowButSteadyPeerIsProgress) {
  SlowReader reader;
  const auto started = std::chrono::steady_clock::now();
  auto written = run(write_slowly(reader.port(), 256 * 1024, std::chrono::milliseconds(250)));
  ASSERT_TRUE(written) << written.error().message();
  // The one write outlasted the idle limit several times over: each piece moved was progress.
  EXPECT_GT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
}

}  // namespace
}  // namespace zav::test
