// The WebSocket client (RFC 6455) of the organisation's live link and relay: Boost.Beast over a TCP
// stream, with TLS (asio::ssl, the system's trust store plus `extra_ca_file`, host name checked)
// for "wss://" and plain "ws://" only to a loopback host (core/net/loopback.hpp).
//
// Contract:
//  - connect() covers resolution, TCP, TLS and the upgrade within `connect_timeout`. A refused
//    upgrade answers http_status_error(status, path) (403: CoreError::Permission), never the query
//    (it may hold a token); other failures CoreError::Connection / Tls with the library's text.
//  - receive(): the next whole message. An incoming message larger than `max_message` fails with
//    CoreError::Protocol "the message exceeds {n} bytes" and the stream closes with 1009. The peer's
//    pings are answered by the stream while a receive waits; pongs are not messages. nullopt: the
//    peer closed (its code and reason logged at info). One receive at a time.
//  - send / ping / close: serialised among themselves (any number of callers), each whole.
//  - Threads: a WebSocket belongs to the executor of the coroutine that connected it; use it only
//    from coroutines on that executor. Cancellation through the awaiting coroutine's slot works
//    for every operation and leaves the stream unusable (close it or drop it).
//  - The URL is never logged (tokens travel in its query).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/async/task.hpp"
#include "core/error.hpp"

namespace zav {

struct WebSocketOptions {
  std::optional<std::string> extra_ca_file;  // trusted beside the system's store (tests)
  std::size_t max_message = 16u * 1024 * 1024;
  std::chrono::milliseconds connect_timeout{20000};
  // When set: a ping goes out after half this time without traffic from the peer, and the stream
  // fails ("the server stopped answering") after the whole of it.
  std::optional<std::chrono::milliseconds> idle_timeout;
  std::string user_agent = "ZAV-Courier";
};

struct WsMessage {
  bool binary = false;
  std::string data;
  bool operator==(const WsMessage&) const = default;
};

struct WsUrl {
  bool tls = false;
  std::string host;  // without brackets
  std::uint16_t port = 0;
  std::string target;       // path and query, "/" at least
  std::string host_header;  // host[:port] as the Host header carries it
};

// "ws://" or "wss://" host [":" port] [path [? query]]; CoreError::Invalid "not a WebSocket
// address" otherwise, and "plain ws is allowed only to this computer; use a wss address" for ws to
// a host that is not loopback.
Result<WsUrl> parse_ws_url(std::string_view url);

// The WebSocket form of a server address: the first "http" becomes "ws" (so https gives wss); an
// address without "http" is kept as it is.
std::string to_ws_url(std::string_view server_url);

class WebSocket {
 public:
  static Task<Result<std::unique_ptr<WebSocket>>> connect(std::string url, WebSocketOptions options = {});
  ~WebSocket();
  WebSocket(const WebSocket&) = delete;
  WebSocket& operator=(const WebSocket&) = delete;

  Task<Result<std::optional<WsMessage>>> receive();
  Task<Status> send(WsMessage message);
  Task<Status> send_text(std::string text);
  Task<Status> ping(std::string payload = {});
  // Sends a close frame with `code` and `reason` and waits (at most 5 s) for the peer's; never
  // fails. Later sends fail.
  Task<void> close(std::uint16_t code = 1000, std::string reason = {});

  struct Impl;

 private:
  explicit WebSocket(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zav
