// FtpStream on a real socket: its idle rule (a peer that takes the bytes slowly but steadily is
// progress, however long one write of a whole chunk lasts), and gathered reads (a file's bytes
// arriving in small pieces past the first MiB come out whole and in order, and the stream's end,
// silence and a reset still read as they are).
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
#include <functional>
#include <thread>
#include <vector>

#include "core/fs/ftp/ftp_stream.hpp"
#include "tests/support/task_runner.hpp"

namespace zav::test {
namespace {

using ftp::FtpStream;
using ftp::IdleWatch;
using ftp::tcp;

// A listener on 127.0.0.1 whose one connection `serve` gets on a thread of its own (`rcvbuf`: the
// listener's receive buffer, 0 for the system's); the connection is closed after it.
class LoopbackPeer {
 public:
  explicit LoopbackPeer(std::function<void(int)> serve, int rcvbuf = 0) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (rcvbuf > 0) ::setsockopt(listen_fd_, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&at), sizeof at);
    ::listen(listen_fd_, 1);
    socklen_t len = sizeof at;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this, serve = std::move(serve)] {
      const int fd = ::accept(listen_fd_, nullptr, nullptr);
      if (fd < 0) return;
      serve(fd);
      ::close(fd);
    });
  }
  ~LoopbackPeer() {
    ::shutdown(listen_fd_, SHUT_RDWR);
    thread_.join();
    ::close(listen_fd_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

// A peer with a small receive window that reads 2 KiB every 10 ms (about 200 KB/s) until the
// writer closes.
class SlowReader {
 public:
  SlowReader()
      : peer_(
            [this](int fd) {
              char buf[2048];
              for (;;) {
                const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
                if (n <= 0) break;
                got_ += static_cast<std::size_t>(n);
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
              }
            },
            4096) {}
  std::uint16_t port() const { return peer_.port(); }
  std::size_t got() const { return got_; }

 private:
  std::atomic<std::size_t> got_{0};
  LoopbackPeer peer_;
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

// A peer whose connection gets `bulk` bytes at once, then `pieces` pieces of `piece` bytes 1 ms
// apart, then ends as `end` says (a hold keeps it open until the client closes). Byte i is
// i % 251, so a lost, doubled or reordered piece shows.
enum class End { Close, Hold, Reset };

void send_pieces(int fd, std::size_t bulk, int pieces, std::size_t piece, End end) {
  std::size_t at_byte = 0;
  auto send_some = [&](std::size_t n) {
    std::vector<std::uint8_t> out(n);
    for (auto& b : out)
      b = static_cast<std::uint8_t>(at_byte++ % 251);
    for (std::size_t done = 0; done < n;) {
      const ssize_t k = ::send(fd, out.data() + done, n - done, MSG_NOSIGNAL);
      if (k <= 0) return;
      done += static_cast<std::size_t>(k);
    }
  };
  send_some(bulk);
  for (int i = 0; i < pieces; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    send_some(piece);
  }
  if (end == End::Hold) {
    char c;
    while (::recv(fd, &c, 1, 0) > 0) {
    }
  }
  if (end == End::Reset) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  }
}

// Everything the stream reads until its end, gathering; the bytes so far go to `got` also when a
// read fails.
Task<Status> read_gathering(std::uint16_t port, std::chrono::milliseconds idle,
                            std::vector<std::uint8_t>& got) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  tcp::socket sock(strand);
  const tcp::endpoint peer(asio::ip::address_v4::loopback(), port);
  co_await sock.async_connect(peer, asio::use_awaitable);
  IdleWatch watch(strand, idle);
  Status ended;
  {
    FtpStream stream(std::move(sock), watch);
    stream.gather_reads();
    std::vector<std::uint8_t> buf(256 * 1024);
    for (;;) {
      auto n = co_await stream.read_some(buf);
      if (!n) {
        ended = fail(std::move(n.error()));
        break;
      }
      if (*n == 0) break;
      got.insert(got.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
  }
  watch.rest();
  co_return ended;
}

class FtpStreamGather : public ::testing::Test, public TaskRunner {};

TEST_F(FtpStreamGather, PiecesPastTheFirstMibComeOutWholeAndEndsReadAsTheyAre) {
  struct Case {
    const char* name;
    std::size_t bulk;
    int pieces;
    std::size_t piece;
    End end;
    const char* error;  // null: a clean end
  };
  const Case cases[] = {
      {"small pieces, then the end", 2 << 20, 300, 1000, End::Close, nullptr},
      {"pieces just below a whole read", 2 << 20, 40, 60000, End::Close, nullptr},
      {"a small file, never gathered", 5000, 20, 100, End::Close, nullptr},
      {"silence after the pieces", 2 << 20, 50, 1000, End::Hold,
       "connection error: the server did not answer in time"},
      {"a reset after the pieces", 2 << 20, 50, 1000, End::Reset,
       "connection error: Connection reset by peer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackPeer sender([&c](int fd) { send_pieces(fd, c.bulk, c.pieces, c.piece, c.end); });
    std::vector<std::uint8_t> got;
    // Only the silent peer is meant to meet the idle limit; the others get one no load reaches.
    const auto idle = std::chrono::milliseconds(c.end == End::Hold ? 300 : 30000);
    auto ended = run(read_gathering(sender.port(), idle, got));
    if (c.error) {
      ASSERT_FALSE(ended);
      EXPECT_EQ(ended.error().message(), c.error);
    } else {
      ASSERT_TRUE(ended) << ended.error().message();
    }
    const std::size_t sent = c.bulk + static_cast<std::size_t>(c.pieces) * c.piece;
    // A reset may drop what was still queued; what did arrive is a true prefix.
    if (c.end == End::Reset)
      EXPECT_LE(got.size(), sent);
    else
      EXPECT_EQ(got.size(), sent);
    bool in_order = true;
    for (std::size_t i = 0; i < got.size() && in_order; ++i)
      in_order = got[i] == static_cast<std::uint8_t>(i % 251);
    EXPECT_TRUE(in_order);
  }
}

}  // namespace
}  // namespace zav::test
