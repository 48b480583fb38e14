#include "desktop/media/media_server.hpp"

#include <pthread.h>
#include <sys/sendfile.h>

#include <csignal>
#include <ctime>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/write.hpp>

#include "core/text/unicode.hpp"
#include "core/text/utf8.hpp"
#include "core/text/uuid.hpp"
#include "desktop/media/media_response.hpp"
#include "desktop/shared_states.hpp"

namespace zav::desktop {
namespace {

using asio::ip::tcp;

constexpr std::size_t kReadChunk = 8192;
constexpr std::size_t kMaxLine = 8192;
// Bytes held while looking for the end of one line: the longest line plus room for its trailing
// white space; beyond that the peer is not sending HTTP and the connection ends.
constexpr std::size_t kMaxPending = 2 * kMaxLine;
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 410:
      return "Gone";
    case 413:
      return "Payload Too Large";
    case 415:
      return "Unsupported Media Type";
    case 416:
      return "Range Not Satisfiable";
    case 502:
      return "Bad Gateway";
  }
  return "Unknown";
}

bool is_header_safe(std::string_view value) {
  return std::ranges::all_of(value, [](char c) { return c == '\t' || (c >= 32 && c <= 126); });
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
  return out;
}

std::string_view trim_right_space(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The next white-space separated word of `rest`, which moves past it.
std::string_view next_word(std::string_view& rest) {
  rest = text::trim_unicode_space(rest);
  const auto end = rest.find_first_of(" \t\r\n\v\f");
  std::string_view word = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  return word;
}

// One connection's buffered reader.
class LineReader {
 public:
  explicit LineReader(tcp::socket& s) : socket_(s) {}

  // The next line with its "\n", or none at end of stream, on a read error, on bytes that are not
  // UTF-8 or when no line end comes within kMaxPending bytes.
  Task<std::optional<std::string>> line() {
    for (;;) {
      const auto nl = pending_.find('\n');
      if (nl != std::string::npos) {
        std::string out = pending_.substr(0, nl + 1);
        pending_.erase(0, nl + 1);
        if (!text::is_valid_utf8(out)) co_return std::nullopt;
        co_return out;
      }
      if (pending_.size() > kMaxPending) co_return std::nullopt;
      auto got = co_await socket_.async_read_some(asio::buffer(chunk_), asio::as_tuple(asio::use_awaitable));
      if (std::get<0>(got) || std::get<1>(got) == 0) co_return std::nullopt;
      pending_.append(chunk_.data(), std::get<1>(got));
    }
  }

 private:
  tcp::socket& socket_;
  std::string pending_;
  std::array<char, kReadChunk> chunk_{};
};

std::string response_head(const MediaResponse& r, bool close) {
  std::string head = fmt::format("HTTP/1.1 {} {}\r\n", r.status, reason_phrase(r.status));
  bool has_length = false;
  for (const auto& [name, value] : r.headers) {
    has_length = has_length || name == "content-length";
    head += fmt::format("{}: {}\r\n", name, is_header_safe(value) ? std::string_view(value) : "");
  }
  if (!has_length) head += fmt::format("content-length: {}\r\n", r.body.size());
  head += close ? "connection: close\r\n\r\n" : "connection: keep-alive\r\n\r\n";
  return head;
}

// sendfile(2) has no MSG_NOSIGNAL: a peer that has gone would raise SIGPIPE, whose default ends the
// program. The signal is held back on this thread for the one call, and one it raised is taken.
ssize_t send_without_sigpipe(int socket, int file, off_t* at, std::size_t count) {
  sigset_t pipe_only, before;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  sigset_t pending;
  sigpending(&pending);
  const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::sendfile(socket, file, at, count);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !was_pending) {
    const timespec none{};
    while (sigtimedwait(&pipe_only, nullptr, &none) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = saved;
  return n;
}

// A local file's range straight from the file into the socket. False when the connection cannot
// go on: a send failed, or the file ended before the length the head promised.
Task<bool> send_file_range(tcp::socket& stream, MediaFileRange& range) {
  boost::system::error_code ec;
  stream.native_non_blocking(true, ec);
  if (ec) co_return false;
  auto at = static_cast<off_t>(range.offset);
  std::uint64_t left = range.length;
  while (left > 0) {
    const ssize_t n = send_without_sigpipe(stream.native_handle(), range.file.fd(), &at, left);
    if (n > 0) {
      left -= static_cast<std::uint64_t>(n);
      continue;
    }
    if (n == 0) co_return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) co_return false;
    auto ready = co_await stream.async_wait(tcp::socket::wait_write, asio::as_tuple(asio::use_awaitable));
    if (std::get<0>(ready)) co_return false;
  }
  co_return true;
}

// Detached tasks end on their own; an exception out of one ends only that connection.
void ignore_end(std::exception_ptr) {}

}  // namespace

std::string make_media_token() {
  std::string token;
  for (int i = 0; i < 2; ++i)
    for (char c : new_uuid())
      if (c != '-') token += c;
  return token;
}

Task<Refusable<std::string>> media_server(CommandContext& ctx) {
  auto server = ctx.app.try_state<HttpServer>();
  if (!server) co_return std::unexpected(PlainRefusal{"the media server is not available"});
  auto locked = co_await server->mutex.lock(asio::as_tuple(asio::use_awaitable));
  if (std::get<0>(locked)) co_return std::unexpected(PlainRefusal{"cancelled"});
  if (server->base) co_return *server->base;

  boost::system::error_code ec;
  // On the command's worker, never the engine's: a slow site's preview holds up only its neighbours.
  tcp::acceptor listener(co_await asio::this_coro::executor);
  const tcp::endpoint loopback(asio::ip::make_address_v4("127.0.0.1"), 0);
  listener.open(loopback.protocol(), ec);
  if (!ec) listener.bind(loopback, ec);
  if (!ec) listener.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) co_return std::unexpected(PlainRefusal{ec.message()});
  const auto local = listener.local_endpoint(ec);
  if (ec) co_return std::unexpected(PlainRefusal{ec.message()});

  const std::string token = make_media_token();
  std::string prefix = "/" + token + "/";
  const auto executor = listener.get_executor();
  asio::co_spawn(executor, media_accept_loop(std::move(listener), ctx.app, std::move(prefix)), ignore_end);
  server->base = fmt::format("http://127.0.0.1:{}/{}", local.port(), token);
  co_return *server->base;
}

Task<void> media_accept_loop(tcp::acceptor listener, App app, std::string prefix) {
  for (;;) {
    auto accepted = co_await listener.async_accept(asio::as_tuple(asio::use_awaitable));
    if (std::get<0>(accepted)) {
      if (std::get<0>(accepted) == asio::error::operation_aborted) co_return;
      // Out of descriptors and the like: trying again at once would spin.
      asio::steady_timer pause(co_await asio::this_coro::executor, kAcceptPause);
      co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
      continue;
    }
    asio::co_spawn(listener.get_executor(),
                   serve_media_connection(std::move(std::get<1>(accepted)), app, prefix), ignore_end);
  }
}

Task<void> serve_media_connection(tcp::socket stream, App app, std::string prefix) {
  // A response's head goes out at once, not held back for the body's first bytes.
  boost::system::error_code no_delay;
  stream.set_option(tcp::no_delay(true), no_delay);
  LineReader reader(stream);
  for (;;) {
    auto request_line = co_await reader.line();
    if (!request_line) co_return;
    std::string_view rest = *request_line;
    const std::string method(next_word(rest));
    const std::string target(next_word(rest));
    std::optional<std::string> range;
    bool close = false;
    for (;;) {
      auto line = co_await reader.line();
      if (!line) co_return;
      const std::string_view header = trim_right_space(*line);
      if (header.size() > kMaxLine) co_return;
      if (text::trim_unicode_space(header).empty()) break;
      const auto colon = header.find(':');
      if (colon == std::string_view::npos) continue;
      const std::string name = ascii_lower(text::trim_unicode_space(header.substr(0, colon)));
      const std::string_view value = text::trim_unicode_space(header.substr(colon + 1));
      if (name == "connection") close = ascii_lower(value) == "close";
      if (name == "range") range = std::string(value);
    }
    const bool head_only = method == "HEAD";

    MediaResponse response;
    if (!target.starts_with(prefix) || (method != "GET" && method != "HEAD")) {
      response = media_error_response(404, "not found");
    } else {
      std::string key = target.substr(prefix.size());
      key = key.substr(0, key.find('?'));
      response = co_await media_response(app, std::move(key), std::move(range), true);
    }
    const std::string head = response_head(response, close);
    std::vector<asio::const_buffer> out{asio::buffer(head)};
    if (!head_only) out.push_back(asio::buffer(response.body));
    auto wrote = co_await asio::async_write(stream, out, asio::as_tuple(asio::use_awaitable));
    if (std::get<0>(wrote)) co_return;
    if (!head_only && response.file && !co_await send_file_range(stream, *response.file)) co_return;
    if (close) {
      boost::system::error_code ignored;
      stream.shutdown(tcp::socket::shutdown_send, ignored);
      co_return;
    }
  }
}

}  // namespace zav::desktop
