#include "core/net/websocket.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <fmt/format.h>

#include <charconv>
#include <variant>

#include "core/async/mutex.hpp"
#include "core/async/timeout.hpp"
#include "core/log/logger.hpp"
#include "core/net/loopback.hpp"
#include "core/net/net_errors.hpp"
#include "core/net/proxy.hpp"
#include "core/net/tls_peer.hpp"

namespace zav {
namespace {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using PlainWs = websocket::stream<tcp::socket>;
using TlsWs = websocket::stream<asio::ssl::stream<tcp::socket>>;

constexpr std::string_view kLogTarget = "zav_core::websocket";
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);
constexpr std::chrono::seconds kCloseWait{5};

CoreError invalid_url() {
  return CoreError::invalid("not a WebSocket address");
}

bool is_tls_error(const ErrorCode& ec) {
  return ec.category() == asio::error::get_ssl_category() ||
         ec.category() == asio::ssl::error::get_stream_category();
}

CoreError stream_error(const ErrorCode& ec) {
  if (ec == asio::error::operation_aborted) return CoreError::cancelled();
  if (ec == beast::error::timeout) return CoreError::connection("the server stopped answering");
  if (is_tls_error(ec)) return CoreError::tls(ec.message());
  return CoreError::connection("the WebSocket connection failed: " + ec.message());
}

Result<std::shared_ptr<asio::ssl::context>> tls_context(const std::optional<std::string>& extra_ca_file) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  ErrorCode ec;
  ctx->set_default_verify_paths(ec);
  if (!ec && extra_ca_file) ctx->load_verify_file(*extra_ca_file, ec);
  if (!ec) ctx->set_verify_mode(asio::ssl::verify_peer, ec);
  if (ec) return fail(CoreError::tls(ec.message()));
  return ctx;
}

template <class Ws>
void set_options(Ws& ws, const WebSocketOptions& options) {
  websocket::stream_base::timeout t;
  t.handshake_timeout = options.connect_timeout;
  t.idle_timeout = options.idle_timeout ? beast::websocket::stream_base::duration(*options.idle_timeout)
                                        : websocket::stream_base::none();
  t.keep_alive_pings = options.idle_timeout.has_value();
  ws.set_option(t);
  // No limit of the stream's own: receive() counts the bytes itself, so that an oversized message
  // fails the same way over TLS as over TCP (the stream's own refusal reports whatever its teardown
  // met instead).
  ws.read_message_max(0);
  ws.auto_fragment(false);
  const std::string agent = options.user_agent;
  ws.set_option(websocket::stream_base::decorator(
      [agent](websocket::request_type& request) { request.set(beast::http::field::user_agent, agent); }));
}

std::string_view path_only(std::string_view target) {
  return target.substr(0, target.find('?'));
}

}  // namespace

Result<WsUrl> parse_ws_url(std::string_view url) {
  WsUrl out;
  if (url.starts_with("wss://")) {
    out.tls = true;
    url.remove_prefix(6);
  } else if (url.starts_with("ws://")) {
    url.remove_prefix(5);
  } else {
    return fail(invalid_url());
  }
  const std::size_t end = url.find_first_of("/?#");
  std::string_view authority = url.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
  if (rest.starts_with('#') || authority.find('@') != std::string_view::npos) return fail(invalid_url());
  rest = rest.substr(0, rest.find('#'));
  std::string_view port_text;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return fail(invalid_url());
    out.host = std::string(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (!after.starts_with(':')) return fail(invalid_url());
      port_text = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
  }
  if (out.host.empty()) return fail(invalid_url());
  out.port = out.tls ? 443 : 80;
  if (!port_text.empty()) {
    unsigned port = 0;
    auto [ptr, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
    if (ec != std::errc() || ptr != port_text.data() + port_text.size() || port == 0 || port > 65535)
      return fail(invalid_url());
    out.port = static_cast<std::uint16_t>(port);
  }
  if (!out.tls && !is_loopback_host(out.host))
    return fail(CoreError::invalid("plain ws is allowed only to this computer; use a wss address"));
  out.target = rest.empty() || rest.starts_with('?') ? "/" + std::string(rest) : std::string(rest);
  const std::string shown = out.host.find(':') != std::string::npos ? "[" + out.host + "]" : out.host;
  const bool default_port = out.port == (out.tls ? 443 : 80);
  out.host_header = default_port ? shown : shown + ":" + std::to_string(out.port);
  return out;
}

std::string to_ws_url(std::string_view server_url) {
  std::string out(server_url);
  if (const std::size_t at = out.find("http"); at != std::string::npos) out.replace(at, 4, "ws");
  return out;
}

struct WebSocket::Impl {
  std::shared_ptr<asio::ssl::context> tls;  // outlives the stream that uses it
  std::variant<std::unique_ptr<PlainWs>, std::unique_ptr<TlsWs>> ws;
  std::size_t max_message = 0;
  AsyncMutex writing;
  beast::flat_buffer buffer;

  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit([&](auto& p) -> decltype(auto) { return f(*p); }, ws);
  }
};

WebSocket::WebSocket(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
WebSocket::~WebSocket() = default;

namespace {

template <class Ws>
Task<Status> upgrade(Ws& ws, const WsUrl& url) {
  websocket::response_type response;
  auto done = co_await ws.async_handshake(response, url.host_header, url.target, kTuple);
  const ErrorCode ec = std::get<0>(done);
  if (!ec) co_return Status{};
  if (ec == websocket::error::upgrade_declined)
    co_return fail(
        http_status_error(static_cast<std::uint16_t>(response.result_int()), path_only(url.target)));
  co_return fail(stream_error(ec));
}

Task<Result<std::unique_ptr<WebSocket::Impl>>> open(WsUrl url, WebSocketOptions options) {
  auto impl = std::make_unique<WebSocket::Impl>();
  impl->max_message = options.max_message;
  ZAV_CO_TRY(tcp::socket socket,
             co_await open_tcp_stream(std::nullopt, url.host, url.port, options.connect_timeout));
  if (!url.tls) {
    auto ws = std::make_unique<PlainWs>(std::move(socket));
    set_options(*ws, options);
    ZAV_CO_TRY_VOID(co_await upgrade(*ws, url));
    impl->ws = std::move(ws);
    co_return impl;
  }
  ZAV_CO_TRY(impl->tls, tls_context(options.extra_ca_file));
  auto ws = std::make_unique<TlsWs>(std::move(socket), *impl->tls);
  ZAV_CO_TRY_VOID(set_tls_peer_name(ws->next_layer().native_handle(), url.host));
  auto shaken = co_await ws->next_layer().async_handshake(asio::ssl::stream_base::client, kTuple);
  if (std::get<0>(shaken)) co_return fail(stream_error(std::get<0>(shaken)));
  set_options(*ws, options);
  ZAV_CO_TRY_VOID(co_await upgrade(*ws, url));
  impl->ws = std::move(ws);
  co_return impl;
}

}  // namespace

Task<Result<std::unique_ptr<WebSocket>>> WebSocket::connect(std::string url, WebSocketOptions options) {
  ZAV_CO_TRY(WsUrl parsed, parse_ws_url(url));
  const auto limit = options.connect_timeout;
  auto opening = open(std::move(parsed), std::move(options));
  CoreError late = CoreError::connection("timed out opening the WebSocket connection");
  ZAV_CO_TRY(std::unique_ptr<Impl> impl, co_await with_timeout(limit, std::move(opening), std::move(late)));
  co_return std::unique_ptr<WebSocket>(new WebSocket(std::move(impl)));
}

Task<Result<std::optional<WsMessage>>> WebSocket::receive() {
  Impl& s = *impl_;
  s.buffer.clear();
  // A message piece by piece, never more than one byte past the cap.
  constexpr std::size_t kPiece = 64 * 1024;
  ErrorCode ec;
  for (bool done = false; !done && !ec;) {
    const std::size_t room = s.max_message + 1 - s.buffer.size();
    // Closures named first: g++ 12 mishandles one built inside a co_await expression.
    auto read_some = [&](auto& ws) { return ws.async_read_some(s.buffer, std::min(kPiece, room), kTuple); };
    auto got = co_await s.visit(read_some);
    ec = std::get<0>(got);
    if (!ec && s.buffer.size() > s.max_message) {
      CoreError too_big = CoreError::protocol(fmt::format("the message exceeds {} bytes", s.max_message));
      ZAV_LOG_INFO(kLogTarget, "websocket: {}", error_display(too_big));
      std::string why = "message too big";  // named: no temporary inside the co_await (g++ 12)
      co_await close(static_cast<std::uint16_t>(websocket::close_code::too_big), std::move(why));
      co_return fail(std::move(too_big));
    }
    done = s.visit([](auto& ws) { return ws.is_message_done(); });
  }
  if (ec == websocket::error::closed) {
    const websocket::close_reason reason = s.visit([](auto& ws) { return ws.reason(); });
    ZAV_LOG_INFO(kLogTarget, "websocket closed by the peer ({} {})", static_cast<unsigned>(reason.code),
                 std::string(reason.reason.c_str()));
    co_return std::optional<WsMessage>();
  }
  if (ec) {
    CoreError error = stream_error(ec);
    if (!error.is(CoreError::Kind::Cancelled))
      ZAV_LOG_INFO(kLogTarget, "websocket: {}", error_display(error));
    co_return fail(std::move(error));
  }
  WsMessage message;
  message.binary = !s.visit([](auto& ws) { return ws.got_text(); });
  message.data = beast::buffers_to_string(s.buffer.data());
  s.buffer.clear();
  co_return std::optional<WsMessage>(std::move(message));
}

Task<Status> WebSocket::send(WsMessage message) {
  Impl& s = *impl_;
  auto locked = co_await s.writing.lock(kTuple);
  if (std::get<0>(locked)) co_return fail(CoreError::cancelled());
  s.visit([&](auto& ws) { ws.binary(message.binary); });
  auto write_one = [&](auto& ws) {
    return ws.async_write(asio::buffer(message.data.data(), message.data.size()), kTuple);
  };
  auto sent = co_await s.visit(write_one);
  if (std::get<0>(sent)) co_return fail(stream_error(std::get<0>(sent)));
  co_return Status{};
}

Task<Status> WebSocket::send_text(std::string text) {
  WsMessage message{false, std::move(text)};
  co_return co_await send(std::move(message));
}

Task<Status> WebSocket::ping(std::string payload) {
  Impl& s = *impl_;
  auto locked = co_await s.writing.lock(kTuple);
  if (std::get<0>(locked)) co_return fail(CoreError::cancelled());
  websocket::ping_data data(payload.substr(0, websocket::ping_data::static_capacity));
  auto ping_one = [&](auto& ws) { return ws.async_ping(data, kTuple); };
  auto sent = co_await s.visit(ping_one);
  if (std::get<0>(sent)) co_return fail(stream_error(std::get<0>(sent)));
  co_return Status{};
}

namespace {
template <class Ws>
Task<Status> close_stream(Ws& ws, AsyncMutex& writing, websocket::close_reason reason) {
  auto locked = co_await writing.lock(kTuple);
  if (std::get<0>(locked)) co_return fail(CoreError::cancelled());
  if (!ws.is_open()) co_return Status{};
  auto done = co_await ws.async_close(reason, kTuple);
  if (std::get<0>(done)) co_return fail(stream_error(std::get<0>(done)));
  co_return Status{};
}
}  // namespace

Task<void> WebSocket::close(std::uint16_t code, std::string reason) {
  Impl& s = *impl_;
  websocket::close_reason why(static_cast<websocket::close_code>(code), reason.substr(0, 123));
  auto closing = s.visit([&](auto& ws) { return close_stream(ws, s.writing, why); });
  auto closed = co_await with_timeout(kCloseWait, std::move(closing));
  if (!closed) ZAV_LOG_DEBUG(kLogTarget, "websocket close: {}", error_display(closed.error()));
  ErrorCode ignored;
  s.visit([&](auto& ws) { beast::get_lowest_layer(ws).close(ignored); });
}

}  // namespace zav
