// Data connections of FtpSession: the three modes, REST, the transfer command, TLS on the data
// connection and the final reply.
#include <fmt/format.h>
#include <openssl/ssl.h>

#include <array>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/async/timeout.hpp"
#include "core/fs/ftp/ftp_error.hpp"
#include "core/fs/ftp/ftp_listing.hpp"
#include "core/fs/ftp/ftp_session.hpp"
#include "core/net/proxy.hpp"
#include "core/net/send_buffer.hpp"

namespace zav::ftp {
namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

CoreError bad_address(std::string text) {
  return ftp_error_to_core(FtpFailure{FtpFailure::BadPassiveAddress{std::move(text)}});
}

// SSL_SESSION owned for one call.
struct SessionRef {
  SSL_SESSION* s = nullptr;
  ~SessionRef() {
    if (s) SSL_SESSION_free(s);
  }
};

}  // namespace

namespace {

Task<Result<SocketPtr>> dial(std::optional<ResolvedProxy> proxy, std::string host, std::uint16_t port) {
  if (proxy) {
    // The proxy's failure becomes the data connection's own connection error ("proxy: …").
    auto tunnel = co_await connect_via_proxy(*proxy, std::move(host), port);
    if (!tunnel) {
      if (tunnel.error().is(CoreError::Kind::Connection)) co_return fail(tunnel.error());
      co_return fail(CoreError::connection(error_display(tunnel.error())));
    }
    co_return std::make_unique<tcp::socket>(std::move(*tunnel));
  }
  ErrorCode ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec) co_return fail(bad_address(host));
  auto socket = std::make_unique<tcp::socket>(co_await asio::this_coro::executor);
  auto done = co_await socket->async_connect(tcp::endpoint(address, port), kTuple);
  if (std::get<0>(done)) co_return fail(stream_error(std::get<0>(done)));
  socket->set_option(tcp::no_delay(true), ec);
  co_return socket;
}

}  // namespace

Task<Result<SocketPtr>> FtpSession::dial_data(std::string host, std::uint16_t port) {
  auto dialing = dial(data_proxy_, std::move(host), port);
  co_return co_await with_timeout(options_.idle_timeout, std::move(dialing), idle_timeout_error());
}

Result<FtpSession::PassiveTarget> FtpSession::target_of(const FtpReply& reply) {
  PassiveTarget target{peer_.address().to_string(), 0};
  if (mode_ == FtpDataMode::ExtendedPassive) {
    if (reply.code != 229) return fail(reply_error(reply));
    auto p = parse_epsv_port(reply.text);
    if (!p) return fail(bad_address(reply.text));
    target.port = *p;
  } else {
    if (reply.code != 227) return fail(reply_error(reply));
    auto a = parse_pasv(reply.text);
    if (!a) return fail(bad_address(reply.text));
    target.port = a->port;
    if (!pasv_peer_rule_) target.host = a->address.to_string();
  }
  // Through a proxy the peer is the proxy itself: the data connection goes to the site's host.
  if (data_proxy_) target.host = data_proxy_host_;
  passive_works_ = true;
  return target;
}

Task<Result<FtpSession::PassiveTarget>> FtpSession::passive_target() {
  ZAV_CO_TRY(FtpReply reply, co_await command(passive_verb()));
  co_return target_of(reply);
}

Task<Result<FtpSession::PassiveTarget>> FtpSession::passive_with(std::string_view verb, std::string_view path,
                                                                 Lead* lead) {
  std::vector<Command> all;
  if (lead) all.assign(lead->commands.begin(), lead->commands.end());
  all.push_back({passive_verb(), ""});
  all.push_back({verb, path});
  ZAV_CO_TRY_VOID(co_await send_all(all));
  if (lead) {
    for (std::size_t i = 0; i < lead->commands.size(); ++i) {
      ZAV_CO_TRY(FtpReply reply, co_await read_final());
      lead->replies.push_back(std::move(reply));
    }
  }
  ZAV_CO_TRY(FtpReply passive, co_await read_final());
  auto target = target_of(passive);
  if (target) co_return target;
  // The transfer command found no data connection set up: it is refused, or (a server that
  // tries one of its own) aborted. From now on the passive command goes alone again.
  passive_works_ = false;
  if (connected()) {
    auto refused = co_await read_reply();
    if (refused && refused->preliminary()) co_await abort_owed();
  }
  co_return fail(std::move(target.error()));
}

std::optional<FtpSession::PassiveTarget> FtpSession::take_held() {
  if (!held_) return std::nullopt;
  HeldPassive held = std::move(*held_);
  held_.reset();
  // An older one is replaced on the server by the next passive command.
  if (std::chrono::steady_clock::now() - held.since >= kPassiveHeldFor) return std::nullopt;
  return std::move(held.target);
}

Task<Result<SocketPtr>> FtpSession::accept_active(tcp::acceptor& acceptor) {
  asio::steady_timer limit(strand_, accept_timeout_);
  bool expired = false;
  limit.async_wait([&acceptor, &expired](const ErrorCode& ec) {
    if (ec) return;
    expired = true;
    ErrorCode ignored;
    acceptor.close(ignored);
  });
  for (;;) {
    tcp::socket socket(strand_);
    auto got = co_await acceptor.async_accept(socket, kTuple);
    if (expired)
      co_return fail(CoreError::connection(
          fmt::format("the server did not open the data connection within {} s",
                      std::chrono::duration_cast<std::chrono::seconds>(accept_timeout_).count())));
    if (std::get<0>(got)) {
      limit.cancel();
      co_return fail(stream_error(std::get<0>(got)));
    }
    ErrorCode ec;
    const auto from = socket.remote_endpoint(ec);
    if (!ec && from.address() == peer_.address()) {
      limit.cancel();
      socket.set_option(tcp::no_delay(true), ec);
      co_return std::make_unique<tcp::socket>(std::move(socket));
    }
    // Someone other than the server: not our data.
    socket.close(ec);
  }
}

Task<Result<DataStream>> FtpSession::start_transfer(std::string_view verb, std::string_view path,
                                                    std::uint64_t offset, bool upload, bool early,
                                                    Lead* lead) {
  ZAV_CO_TRY_VOID(check_argument(path));  // before anything of the transfer goes out
  std::optional<tcp::socket> socket;
  // The data connection as a stream; an upload's first gets room for a long link.
  const auto stream_of = [this, upload](tcp::socket s) {
    if (upload) widen_send_buffer(s);
    return std::make_unique<FtpStream>(std::move(s), watch_);
  };
  std::optional<PassiveTarget> held = mode_ == FtpDataMode::Active ? std::nullopt : take_held();
  // Only a listing may go out with a passive command not yet seen to work; elsewhere the lead goes
  // in a round trip of its own.
  const bool listing = !upload && verb != "RETR";
  const bool lead_along = lead && listing && !held && offset == 0 && mode_ != FtpDataMode::Active;
  if (lead && !lead_along) {
    ZAV_CO_TRY(lead->replies, co_await pipeline(lead->commands));
  }
  if (mode_ == FtpDataMode::Active) {
    ErrorCode ec;
    tcp::acceptor acceptor(strand_);
    acceptor.open(local_.protocol(), ec);
    if (!ec) acceptor.bind(tcp::endpoint(local_.address(), 0), ec);
    if (!ec) acceptor.listen(1, ec);
    if (ec) co_return fail(stream_error(ec));
    const auto at = acceptor.local_endpoint(ec);
    if (local_.address().is_v4()) {
      ZAV_CO_TRY_VOID(co_await expect("PORT", port_argument(local_.address().to_v4(), at.port()), 200));
    } else {
      ZAV_CO_TRY_VOID(co_await expect("EPRT", eprt_argument(local_.address(), at.port()), 200));
    }
    if (offset > 0) ZAV_CO_TRY_VOID(co_await expect("REST", std::to_string(offset), 350));
    ZAV_CO_TRY_VOID(co_await send(verb, path));
    ZAV_CO_TRY(FtpReply opened, co_await read_reply());
    if (!opened.preliminary()) co_return fail(reply_error(opened));
    // From here the transfer's final reply is owed until `finish` reads it.
    auto accepted = co_await accept_active(acceptor);
    if (!accepted) {
      co_await abort_owed();
      co_return fail(std::move(accepted.error()));
    }
    socket = std::move(**accepted);
  } else {
    if (!held && offset == 0 && (passive_works_ || lead_along)) {
      ZAV_CO_TRY(held, co_await passive_with(verb, path, lead_along ? lead : nullptr));
    } else {
      if (!held) {
        ZAV_CO_TRY(held, co_await passive_target());
      }
      if (offset > 0) ZAV_CO_TRY_VOID(co_await expect("REST", std::to_string(offset), 350));
      // The command first, the connection right behind it: the server waits for the connection
      // once it has the command, so both take one round trip.
      ZAV_CO_TRY_VOID(co_await send(verb, path));
    }
    PassiveTarget target = std::move(*held);
    auto dialed = co_await dial_data(std::move(target.host), target.port);
    if (!dialed) {
      co_await abort_owed();
      co_return fail(std::move(dialed.error()));
    }
    socket = std::move(**dialed);
    if (early && !protect_data_) {
      DataStream data;
      data.upload = upload;
      data.opened = false;
      data.stream = stream_of(std::move(*socket));
      co_return data;
    }
    ZAV_CO_TRY(FtpReply opened, co_await read_reply());
    if (!opened.preliminary()) co_return fail(reply_error(opened));
  }

  DataStream data;
  data.upload = upload;
  data.stream = stream_of(std::move(*socket));
  if (protect_data_ && tls_) {
    SessionRef control{resume_ ? nullptr : SSL_get1_session(control_->ssl())};
    SSL_SESSION* pick = resume_ ? resume_ : control.s;
    // A copy, so that the handshake using it up leaves ours as it was.
    SessionRef resume{pick ? SSL_SESSION_dup(pick) : nullptr};
    auto secured = co_await data.stream->start_tls(*tls_, server_name_, resume.s);
    if (!secured) {
      co_await abandon(std::move(data));
      co_return fail(secured.error());
    }
  }
  co_return data;
}

Task<Status> FtpSession::opened(DataStream& data) {
  if (data.opened) co_return Status{};
  ZAV_CO_TRY(FtpReply reply, co_await read_reply());
  if (!reply.preliminary()) {
    data.refused = true;
    co_return fail(reply_error(reply));
  }
  data.opened = true;
  co_return Status{};
}

void FtpSession::keep_resumable(SSL* data_ssl) {
  SSL_SESSION* fresh = SSL_get1_session(data_ssl);
  if (!fresh) return;
  if (!SSL_SESSION_is_resumable(fresh)) {
    SSL_SESSION_free(fresh);
    return;
  }
  if (resume_) SSL_SESSION_free(resume_);
  resume_ = fresh;
}

Task<Status> FtpSession::finish(DataStream data) {
  if (data.refused) co_return fail(CoreError::transfer("the server refused the transfer"));
  Status ended = Status{};
  if (data.upload) ended = co_await data.stream->shutdown_send();
  if (data.stream->is_tls()) keep_resumable(data.stream->ssl());
  data.stream.reset();
  if (!ended) {
    co_await abort_owed();
    co_return fail(ended.error());
  }
  ZAV_CO_TRY(FtpReply reply, co_await read_final());
  if (reply.code != 226 && reply.code != 250) co_return fail(reply_error(reply));
  co_return Status{};
}

Task<void> FtpSession::abandon(DataStream data) {
  data.stream->close();
  data.stream.reset();
  if (!data.refused) co_await abort_owed();
}

namespace {

// The listing's bytes handed to `lines`, within the byte limit.
Task<Status> read_listing(FtpStream& stream, ListingLines& lines, const ListingLines::Take& take,
                          const std::string& path, std::uint64_t limit) {
  std::uint64_t total = 0;
  std::array<std::uint8_t, 16384> buf;
  for (;;) {
    ZAV_CO_TRY(std::size_t n, co_await stream.read_some(buf));
    if (n == 0) break;
    total += n;
    if (total > limit)
      co_return fail(
          CoreError::protocol(fmt::format("the listing of {} is larger than {} bytes", path, limit)));
    ZAV_CO_TRY_VOID(lines.feed(std::string_view(reinterpret_cast<const char*>(buf.data()), n), take));
  }
  co_return lines.finish(take);
}

}  // namespace

Task<Status> FtpSession::list_lines(std::string_view verb, std::string path, const ListingLines::Take& take,
                                    Lead* lead) {
  ZAV_CO_TRY(DataStream data, co_await start_transfer(verb, path, 0, false, false, lead));
  ListingLines lines;
  auto read = co_await read_listing(*data.stream, lines, take, path, options_.listing_byte_limit);
  if (!read) {
    co_await abandon(std::move(data));
    co_return fail(std::move(read.error()));
  }
  co_return co_await finish(std::move(data));
}

}  // namespace zav::ftp
