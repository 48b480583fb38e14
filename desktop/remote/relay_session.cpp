#include "desktop/remote/relay_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

#include <variant>

#include "core/async/channel.hpp"
#include "core/async/notify.hpp"
#include "core/async/timeout.hpp"
#include "core/async/with_cancel.hpp"
#include "core/json/json.hpp"
#include "core/log/logger.hpp"
#include "core/net/http_helpers.hpp"
#include "core/net/websocket.hpp"
#include "desktop/remote/remote_status.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::remote";
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

constexpr std::string_view kSwitchedOff = "Your admin has switched off remote access for you.";
constexpr std::string_view kSilent = "The server stopped answering.";
constexpr std::string_view kClosed = "The connection to the server closed.";
constexpr std::string_view kNetworkChanged = "This computer's network changed; reconnecting.";

// What the session loop waits for, all through one queue.
struct Outgoing {
  WsMessage message;
  bool frees_call = false;  // the answer of a call: its place is free once sent
};
struct Ended {
  std::optional<std::string> message;  // none: cancelled
};
using SessionEvent = std::variant<Outgoing, Ended>;
using Events = UnboundedSender<SessionEvent>;

// A token of the call limit; `max_calls` of them circulate.
struct CallPlace {};

std::string hello_text(const RemoteHostConfig& config) {
  std::string folders = "[";
  for (const SharedFolder& f : config.folders) {
    if (folders.size() > 1) folders.push_back(',');
    std::string one;
    json::ObjectWriter w(one);
    w.member("name", f.name).member("read_only", f.readOnly);
    w.close();
    folders += one;
  }
  folders.push_back(']');
  std::string out;
  json::ObjectWriter w(out);
  w.member("type", "hello")
      .member("name", config.device_name)
      .member("machine", config.machine_id)
      .raw_member("folders", folders);
  w.close();
  return out;
}

std::string address_text(const std::optional<asio::ip::address>& a) {
  return a ? a->to_string() : "none";
}

struct Reader {
  WebSocket& ws;
  Events events;
  ChannelReceiver<CallPlace>& places;
  UnboundedSender<CallPlace> give_back;
  SharedFolders folders;
  std::shared_ptr<LocalFs> fs;
  const RemoteAccessPace& pace;
  RelayCounters& counters;

  // Waits for a free place, then starts the call; false when the wait was cancelled.
  Task<bool> start_call(json::Value message, std::uint64_t id) {
    auto place = co_await places.recv(kTuple);
    if (std::get<0>(place) || !std::get<1>(place)) co_return false;
    const std::size_t now = ++counters.in_flight;
    std::size_t peak = counters.peak.load();
    while (now > peak && !counters.peak.compare_exchange_weak(peak, now)) {
    }
    Events to = events;
    RelayCounters* count = &counters;
    ShareReplyWriter writer = [to, count](WsMessage m) mutable {
      --count->in_flight;
      (void)to.send(Outgoing{std::move(m), true});
    };
    auto executor = co_await asio::this_coro::executor;
    asio::co_spawn(executor, handle_share_request(fs, folders, std::move(message), id, std::move(writer)),
                   asio::detached);
    co_return true;
  }

  // Reads until the link ends; the end goes to the session as Ended.
  Task<Status> run() {
    for (;;) {
      CoreError silent = CoreError::connection(std::string(kSilent));
      auto next = ws.receive();
      auto got = co_await with_timeout(pace.server_silence, std::move(next), silent);
      if (!got) {
        if (got.error().is(CoreError::Kind::Cancelled)) co_return fail(CoreError::cancelled());
        const bool quiet = got.error() == CoreError::connection(std::string(kSilent));
        (void)events.send(Ended{std::string(quiet ? kSilent : kClosed)});
        co_return Status{};
      }
      if (!got->has_value()) {
        (void)events.send(Ended{std::string(kClosed)});
        co_return Status{};
      }
      WsMessage& message = **got;
      if (message.binary) continue;
      auto parsed = json::parse(message.data);
      if (!parsed || !parsed->is_object()) continue;
      const json::Value* type = parsed->find("type");
      if (!type || !type->is_string()) continue;
      if (type->as_string() == "ping") {
        (void)events.send(Outgoing{WsMessage{false, R"({"type":"pong"})"}, false});
        continue;
      }
      if (type->as_string() != "call") continue;
      const json::Value* id = parsed->find("id");
      if (!id || !id->is_integer() || id->as_int() < 0) continue;
      const std::uint64_t call_id = id->as_uint();
      if (!co_await start_call(std::move(*parsed), call_id)) co_return fail(CoreError::cancelled());
    }
  }
};

// Every `probe_every` compares the local address with the one at the start.
Task<Status> watch_network(const RemoteAccessPace& pace, Events events, CancellationToken token) {
  const std::optional<asio::ip::address> first = pace.probe();
  for (;;) {
    ZAV_CO_TRY_VOID(co_await sleep_for(pace.probe_every, token));
    const std::optional<asio::ip::address> now = pace.probe();
    if (!now || now == first) continue;
    ZAV_LOG_INFO(kLogTarget, "remote access: network changed ({} -> {})", address_text(first),
                 address_text(now));
    (void)events.send(Ended{std::string(kNetworkChanged)});
    co_return Status{};
  }
}

// Runs `task` on the session's executor; `done` is notified at its end.
void start_beside(const asio::any_io_executor& executor, Task<Status> task, Notify done) {
  asio::co_spawn(executor, std::move(task), [done](std::exception_ptr, Status) { done.notify_one(); });
}

}  // namespace

std::optional<asio::ip::address> local_address_probe() {
  asio::io_context io;
  asio::ip::udp::socket socket(io);
  ErrorCode ec;
  socket.open(asio::ip::udp::v4(), ec);
  if (!ec) socket.bind({asio::ip::address_v4::any(), 0}, ec);
  // A root name server's address: reachable from any network, and connect(2) on UDP sends nothing.
  if (!ec) socket.connect({asio::ip::make_address_v4("198.41.0.4"), 53}, ec);
  std::optional<asio::ip::address> out;
  if (!ec) {
    auto local = socket.local_endpoint(ec);
    if (!ec) out = local.address();
  }
  socket.close(ec);
  return out;
}

Task<std::optional<std::string>> run_relay_session(RelaySessionParts parts, RemoteHostConfig config,
                                                   SharedFolders folders, CancellationToken token) {
  const RemoteAccessPace& pace = *parts.pace;
  const std::string url = to_ws_url(config.server_url) + "/api/v1/remote/host?token=" + config.token;
  WebSocketOptions options;
  options.extra_ca_file = parts.extra_ca_file;
  options.max_message = pace.max_frame;
  options.user_agent = std::string(kHttpUserAgent);
  auto connecting = WebSocket::connect(url, std::move(options));
  auto opened = co_await with_cancel(token, std::move(connecting));
  if (!opened) {
    if (opened.error().is(CoreError::Kind::Cancelled)) co_return std::nullopt;
    if (opened.error().is(CoreError::Kind::Permission)) co_return std::string(kSwitchedOff);
    co_return fmt::format("Cannot reach the server: {}", error_display(opened.error()));
  }
  std::unique_ptr<WebSocket> ws = std::move(*opened);
  if (!co_await ws->send_text(hello_text(config))) {
    co_await ws->close();
    co_return std::string(kClosed);
  }
  parts.status->set(parts.app, RemoteOn{config.folders.size()});
  ZAV_LOG_INFO(kLogTarget, "remote access: sharing {} folder(s) as {}", config.folders.size(),
               config.device_name);

  auto channel = unbounded_channel<SessionEvent>();
  Events events = std::move(channel.first);
  ChannelReceiver<SessionEvent> incoming = std::move(channel.second);
  auto place_channel = unbounded_channel<CallPlace>();
  for (std::size_t i = 0; i < std::max<std::size_t>(pace.max_calls, 1); ++i)
    (void)place_channel.first.send(CallPlace{});

  // The reader and the probe stop with `helpers`, the session's own end or the caller's cancel.
  CancellationToken helpers = token.child();
  CancelRegistration on_cancel = token.on_cancel([events]() mutable { (void)events.send(Ended{}); });
  const auto executor = co_await asio::this_coro::executor;
  Notify reader_done, probe_done;
  Reader reader{
      *ws,  events,         place_channel.second, place_channel.first, folders, std::make_shared<LocalFs>(),
      pace, *parts.counters};
  start_beside(executor, with_cancel(helpers, reader.run()), reader_done);
  start_beside(executor, watch_network(pace, events, helpers), probe_done);

  std::optional<std::string> end;
  for (;;) {
    auto next = co_await incoming.recv(kTuple);
    if (std::get<0>(next) || !std::get<1>(next)) break;
    SessionEvent& event = *std::get<1>(next);
    if (Ended* e = std::get_if<Ended>(&event)) {
      end = std::move(e->message);
      break;
    }
    Outgoing& out = std::get<Outgoing>(event);
    const bool sent = static_cast<bool>(co_await ws->send(std::move(out.message)));
    if (out.frees_call) (void)place_channel.first.send(CallPlace{});
    if (!sent) {
      end = std::string(kClosed);
      break;
    }
  }
  if (token.is_cancelled()) end.reset();
  incoming.close();
  helpers.cancel();
  co_await reader_done.wait(kTuple);
  co_await probe_done.wait(kTuple);
  co_await ws->close();
  co_return end;
}

}  // namespace zav::desktop
