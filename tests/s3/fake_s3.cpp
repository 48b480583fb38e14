/*
 * Serves HTTP/1.1 on a loopback port chosen by the system, taking its replies from the test's
 * handler. One thread accepts connections and starts another thread for each, which reads a
 * request, records it, calls the handler and sends the reply, then waits for the next request on
 * the same connection. The mutex covers the recorded requests and the lists the acceptor fills,
 * but not the handler, which can therefore run on several threads at once. Destruction wakes and
 * joins the threads before it closes the sockets.
 */
#include "tests/s3/fake_s3.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace zav::test {
namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

const char* reason(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 409:
      return "Conflict";
    case 503:
      return "Service Unavailable";
    default:
      return "Whatever";
  }
}

}  // namespace

FakeS3::FakeS3(Handler handler) : handler_(std::move(handler)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // The port stays 0, so bind picks a free one and getsockname below reads it back.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(listen_fd_, 16) != 0)
    throw std::runtime_error("fake S3: cannot listen");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  // Started last, when the listening socket and port_ are already set.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeS3::~FakeS3() {
  stopping_ = true;
  ::shutdown(listen_fd_, SHUT_RDWR);
  // Once the acceptor has ended, open_fds_ and threads_ can no longer grow, so the steps below see
  // every connection.
  acceptor_.join();
  {
    std::lock_guard lock(mutex_);
    for (int fd : open_fds_)
      ::shutdown(fd, SHUT_RDWR);
  }
  // Joined without the mutex, since serve() takes it to record a request and would deadlock.
  // Closing waits until after the joins, so no thread is left using a descriptor number that the
  // system could hand out again.
  for (std::thread& t : threads_)
    t.join();
  for (int fd : open_fds_)
    ::close(fd);
  ::close(listen_fd_);
}

std::vector<FakeRequest> FakeS3::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void FakeS3::accept_loop() {
  while (!stopping_) {
    const int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) return;
    std::lock_guard lock(mutex_);
    open_fds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeS3::serve(int fd) {
  // Bytes received but not yet used. Whatever follows one request stays here for the next.
  std::string in;
  char buf[65536];
  auto fill = [&]() {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return false;
    in.append(buf, static_cast<std::size_t>(n));
    return true;
  };
  for (;;) {
    std::size_t head_end;
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos)
      if (!fill()) return;
    FakeRequest req;
    const std::string head = in.substr(0, head_end);
    in.erase(0, head_end + 4);
    std::size_t line_end = head.find("\r\n");
    const std::string first = head.substr(0, line_end);
    // In "GET /b?x=1 HTTP/1.1" the first space is at 3 and the last at 10, and the target is what
    // lies between.
    const std::size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
    req.method = first.substr(0, sp1);
    req.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    while (line_end != std::string::npos) {
      const std::size_t next = head.find("\r\n", line_end + 2);
      const std::string line =
          head.substr(line_end + 2, next == std::string::npos ? std::string::npos : next - line_end - 2);
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ')
          value.erase(0, 1);
        // Lower-cased names let tests and the length lookup below ignore the client's spelling. A
        // repeated header keeps its last value.
        req.headers[lower(line.substr(0, colon))] = value;
      }
      line_end = next;
    }
    const std::size_t length =
        req.headers.count("content-length") ? std::stoul(req.headers["content-length"]) : 0;
    while (in.size() < length)
      if (!fill()) return;
    req.body = in.substr(0, length);
    in.erase(0, length);
    {
      // Recorded before the handler runs, so a test that has its reply finds the request in
      // requests().
      std::lock_guard lock(mutex_);
      requests_.push_back(req);
    }
    const FakeReply reply = handler_(req);
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
    for (const auto& [name, value] : reply.headers)
      out += name + ": " + value + "\r\n";
    const bool no_body = req.method == "HEAD";
    // A HEAD reply still states the length of the body it leaves out.
    out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    if (!no_body) out += reply.body;
    std::size_t sent = 0;
    while (sent < out.size()) {
      // send may take part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an error
      // here instead of a SIGPIPE that would end the test process.
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }
}

}  // namespace zav::test
