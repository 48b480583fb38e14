// One FTP connection's bytes (the control connection or a data connection): a TCP socket, plain or
// under TLS after `start_tls`. Every wait is watched by the session's idle watch. Also the one TLS
// client context of the FTP backend (system trust store, peer and host-name checks on).
//
// Errors: socket failures CoreError::Connection with the system's text; TLS failures (handshake,
// certificate, records) CoreError::Tls; a wait the idle watch ended CoreError::Connection
// "the server did not answer in time". Threads: used on the session's strand only.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/stream.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "core/fs/ftp/idle_watch.hpp"

namespace zav::ftp {

using asio::ip::tcp;

// The TLS client context: the system's trust store plus `extra_ca_file` (tests), peer checks on,
// the client's session cache on (data connections resume the control connection's session).
Result<std::shared_ptr<asio::ssl::context>> make_tls_context(const std::optional<std::string>& extra_ca_file);

// An I/O error of the connection as the FTP backend reports it.
CoreError stream_error(const ErrorCode& ec);
CoreError idle_timeout_error();

class FtpStream final : public Closable {
 public:
  FtpStream(tcp::socket socket, IdleWatch& watch);
  ~FtpStream();  // closes
  FtpStream(const FtpStream&) = delete;
  FtpStream& operator=(const FtpStream&) = delete;

  // A client handshake checking the certificate against `server_name` (a host name or an IP
  // address text); `resume` (may be null) is offered for resumption.
  Task<Status> start_tls(asio::ssl::context& ctx, const std::string& server_name, SSL_SESSION* resume);
  // Answers 0 at the end of the data (a TLS stream cut without close_notify also counts as the
  // end: the transfer's final reply says whether it was whole).
  Task<Result<std::size_t>> read_some(std::span<std::uint8_t> buf);
  Task<Status> write_all(std::span<const std::uint8_t> data);
  // Ends the sending side: TLS close_notify (awaiting the peer's or its close), then a TCP shutdown.
  Task<Status> shutdown_send();
  // Closes the socket at once; pending waits end with an error. Safe to call twice.
  void close() override;

  // For a file's bytes coming in on a plain connection: past its first MiB, a read that finds
  // little waiting first lets the rest of the burst land (see gather), so one read takes it whole.
  void gather_reads() { gather_ = true; }

  bool is_tls() const { return tls_ != nullptr; }
  SSL* ssl() { return tls_ ? tls_->native_handle() : nullptr; }
  tcp::socket& socket() { return tls_ ? tls_->next_layer() : tcp_; }

 private:
  // Before a gathered read: waits for the first bytes, then pauses briefly with the socket out of
  // the reactor, so that the segments arriving meanwhile wake no thread. Each segment landing on a
  // socket its thread waits on costs a wake-up and an acknowledgement; on a busy path (and on the
  // thread delivering them) that costs more than the read itself.
  Task<Status> gather();

  tcp::socket tcp_;
  std::unique_ptr<asio::ssl::stream<tcp::socket>> tls_;
  IdleWatch& watch_;
  bool gather_ = false;
  std::uint64_t received_ = 0;
  int released_ = -1;  // the socket's descriptor while it is out of the reactor
};

}  // namespace zav::ftp
