#include "core/fs/ftp/ftp_stream.hpp"

#include <openssl/ssl.h>
#include <unistd.h>

#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "core/fs/ftp/ftp_error.hpp"
#include "core/net/tls_peer.hpp"

namespace zav::ftp {
namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Gathered reads: from kGatherAfter bytes on (small files never pause), a read that finds less
// than kGatherBelow waiting pauses kGatherPause first (about 50 KB at 100 MB/s). A faster stream
// always finds more waiting and never pauses.
constexpr std::uint64_t kGatherAfter = 1024 * 1024;
constexpr std::size_t kGatherBelow = 64 * 1024;
constexpr std::chrono::microseconds kGatherPause{500};

bool is_tls_error(const ErrorCode& ec) {
  return ec.category() == asio::error::get_ssl_category() ||
         ec.category() == asio::ssl::error::get_stream_category();
}

}  // namespace

CoreError stream_error(const ErrorCode& ec) {
  if (is_tls_error(ec)) return ftp_error_to_core(FtpFailure{FtpFailure::Tls{ec.message()}});
  return ftp_error_to_core(FtpFailure{FtpFailure::Io{ec.message()}});
}

CoreError idle_timeout_error() {
  return CoreError::connection("the server did not answer in time");
}

Result<std::shared_ptr<asio::ssl::context>> make_tls_context(
    const std::optional<std::string>& extra_ca_file) {
  auto ctx = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
  ErrorCode ec;
  ctx->set_default_verify_paths(ec);
  if (!ec && extra_ca_file) ctx->load_verify_file(*extra_ca_file, ec);
  if (!ec) ctx->set_verify_mode(asio::ssl::verify_peer, ec);
  if (ec) return fail(CoreError::tls(ec.message()));
  SSL_CTX_set_session_cache_mode(ctx->native_handle(),
                                 SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  return ctx;
}

FtpStream::FtpStream(tcp::socket socket, IdleWatch& watch) : tcp_(std::move(socket)), watch_(watch) {
  watch_.add(this);
}

FtpStream::~FtpStream() {
  watch_.remove(this);
  close();
}

Task<Status> FtpStream::start_tls(asio::ssl::context& ctx, const std::string& server_name,
                                  SSL_SESSION* resume) {
  tls_ = std::make_unique<asio::ssl::stream<tcp::socket>>(std::move(tcp_), ctx);
  SSL* ssl = tls_->native_handle();
  ZAV_CO_TRY_VOID(set_tls_peer_name(ssl, server_name));
  if (resume) SSL_set_session(ssl, resume);
  IdleWait wait(watch_);
  auto done = co_await tls_->async_handshake(asio::ssl::stream_base::client, kTuple);
  if (watch_.fired()) co_return fail(idle_timeout_error());
  if (std::get<0>(done)) co_return fail(stream_error(std::get<0>(done)));
  co_return Status{};
}

Task<Status> FtpStream::gather() {
  ErrorCode ec;
  if (tcp_.available(ec) >= kGatherBelow || ec) co_return Status{};
  {
    IdleWait wait(watch_);
    const auto ready = co_await tcp_.async_wait(tcp::socket::wait_read, kTuple);
    if (watch_.fired()) co_return fail(idle_timeout_error());
    if (std::get<0>(ready)) co_return fail(stream_error(std::get<0>(ready)));
  }
  const std::size_t queued = tcp_.available(ec);
  // Nothing queued though readable: the end or a failure, which the read itself answers.
  if (ec || queued == 0 || queued >= kGatherBelow) co_return Status{};
  const auto protocol = tcp_.local_endpoint(ec).protocol();
  if (!ec) released_ = tcp_.release(ec);
  if (ec) {
    released_ = -1;
    co_return Status{};
  }
  asio::steady_timer pause(tcp_.get_executor(), kGatherPause);
  const auto paused = co_await pause.async_wait(kTuple);
  const int fd = std::exchange(released_, -1);
  // Closed meanwhile (the idle watch, an abort): close() has closed the descriptor.
  if (fd < 0)
    co_return fail(watch_.fired() ? idle_timeout_error() : stream_error(asio::error::operation_aborted));
  tcp_.assign(protocol, fd, ec);
  if (ec) {
    ::close(fd);
    co_return fail(stream_error(ec));
  }
  if (std::get<0>(paused)) co_return fail(CoreError::cancelled());
  co_return Status{};
}

Task<Result<std::size_t>> FtpStream::read_some(std::span<std::uint8_t> buf) {
  if (buf.empty()) co_return std::size_t{0};
  if (gather_ && !tls_ && received_ >= kGatherAfter) ZAV_CO_TRY_VOID(co_await gather());
  IdleWait wait(watch_);
  std::tuple<ErrorCode, std::size_t> got;
  if (tls_)
    got = co_await tls_->async_read_some(asio::buffer(buf.data(), buf.size()), kTuple);
  else
    got = co_await tcp_.async_read_some(asio::buffer(buf.data(), buf.size()), kTuple);
  if (watch_.fired()) co_return fail(idle_timeout_error());
  const ErrorCode ec = std::get<0>(got);
  if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) co_return std::size_t{0};
  if (ec) co_return fail(stream_error(ec));
  received_ += std::get<1>(got);
  co_return std::get<1>(got);
}

Task<Status> FtpStream::write_all(std::span<const std::uint8_t> data) {
  // Piece by piece, each its own wait: any byte the peer takes is progress, so a slow but steady
  // upload never counts as idle however long a whole chunk takes.
  while (!data.empty()) {
    IdleWait wait(watch_);
    std::tuple<ErrorCode, std::size_t> put;
    if (tls_)
      put = co_await tls_->async_write_some(asio::buffer(data.data(), data.size()), kTuple);
    else
      put = co_await tcp_.async_write_some(asio::buffer(data.data(), data.size()), kTuple);
    if (watch_.fired()) co_return fail(idle_timeout_error());
    if (std::get<0>(put)) co_return fail(stream_error(std::get<0>(put)));
    data = data.subspan(std::get<1>(put));
  }
  co_return Status{};
}

Task<Status> FtpStream::shutdown_send() {
  if (tls_) {
    // close_notify, then the peer's own one or its close: either way the transfer's final reply
    // decides whether the data arrived whole.
    IdleWait wait(watch_);
    (void)co_await tls_->async_shutdown(kTuple);
    if (watch_.fired()) co_return fail(idle_timeout_error());
  }
  ErrorCode ec;
  socket().shutdown(tcp::socket::shutdown_send, ec);
  co_return Status{};
}

void FtpStream::close() {
  // Counted as shut down, so that freeing it does not mark the shared session unresumable: the
  // control connection's session must stay good for the next data connection.
  if (tls_) SSL_set_shutdown(tls_->native_handle(), SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  if (released_ >= 0) ::close(std::exchange(released_, -1));
  ErrorCode ec;
  socket().close(ec);
}

}  // namespace zav::ftp
