// libcurl's multi interface driven by Asio: the sockets libcurl wants watched are waited on with
// Asio (posix descriptors assigned for the wait and released before libcurl closes them), its timer
// is an Asio timer, and every libcurl call runs on one strand. Transfers are added, resumed after
// a pause and aborted through posts onto that strand, from any thread. A finished transfer gets
// its outcome and its `changed` signal; an aborted one is removed at once and its connection
// closed by libcurl, never reused.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <curl/curl.h>

#include <map>
#include <memory>

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "core/net/detail/curl_transfer.hpp"

namespace zav::detail {

class CurlMulti : public std::enable_shared_from_this<CurlMulti> {
 public:
  // Fails with the library's text when libcurl cannot be set up.
  static Result<std::shared_ptr<CurlMulti>> create(asio::any_io_executor executor);
  ~CurlMulti();

  void start(CurlTransferPtr t);
  // Lets libcurl take or give data again after a pause (whichever side is no longer blocked).
  void resume(CurlTransferPtr t);
  void abort(CurlTransferPtr t, CoreError why);
  // Aborts every transfer (the client is going away).
  void shutdown();

 private:
  struct Watch {
    explicit Watch(asio::strand<asio::any_io_executor>& s) : fd(s) {}
    asio::posix::stream_descriptor fd;
    int wanted = 0;  // CURL_POLL_IN / OUT / INOUT
    bool reading = false, writing = false;
  };

  explicit CurlMulti(asio::any_io_executor executor);
  static int on_socket(CURL* easy, curl_socket_t s, int what, void* self, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);
  void arm(curl_socket_t s, const std::shared_ptr<Watch>& w);
  void action(curl_socket_t s, int events);
  void collect_done();
  void finish(CURL* easy, CoreError* why, CURLcode code);
  // Once a reply's last piece is left short after a call into libcurl: the reader gets it after
  // kPartialHandOver, unless more bytes fill it first.
  void arm_hand_over();
  // Every quarter second while transfers run: ends those idle past their read time-out.
  void arm_sweep();
  void sweep();

  asio::strand<asio::any_io_executor> strand_;
  asio::steady_timer timer_;
  asio::steady_timer sweep_timer_;
  bool sweeping_ = false;
  asio::steady_timer hand_over_timer_;
  bool handing_over_ = false;
  CURLM* multi_ = nullptr;
  std::map<curl_socket_t, std::shared_ptr<Watch>> watches_;
  std::map<CURL*, CurlTransferPtr> running_;
};

}  // namespace zav::detail
