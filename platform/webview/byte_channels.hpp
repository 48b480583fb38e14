// Byte channels from the back end to a page: raw bytes, in order, with back-pressure, never as
// JSON text. A command opens a channel under a token that the calling page made (random, at least
// 128 bits) and gets its sending end; the page reads it by fetching
// "zav://localhost/__bytes/{token}" again and again (WebApp routes these pulls here).
//
// A pull answers with everything queued up to 1 MiB as soon as there is at least one byte, or with
// an empty body once the channel has ended (the end; the token is then forgotten); a pull of a
// token that is unknown or belongs to another window answers 404. A page that stops pulling stops
// the sender: send waits while 16 chunks are unread. So a flood is paced by how fast the page
// takes it in, and nothing grows without bound on either side.
//
// Threads: every member is safe from any thread; send is awaited by one task per channel.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/channel.hpp"
#include "core/async/task.hpp"
#include "core/error.hpp"

namespace zav::webview {

inline constexpr std::string_view kBytesPath = "/__bytes/";

struct PulledBytes {
  int status = 200;                 // 404: no such channel for this window
  std::vector<std::uint8_t> bytes;  // empty with 200: the channel has ended
};

class ByteChannel {
 public:
  explicit ByteChannel(ChannelSender<std::vector<std::uint8_t>> tx) : tx_(std::move(tx)) {}
  ~ByteChannel() { tx_.close(); }
  // Queues one chunk, waiting while the page is behind; false once the page's end is gone.
  Task<bool> send(std::vector<std::uint8_t> bytes);
  // Ends the stream: the page reads what is queued, then the end.
  void close() { tx_.close(); }

 private:
  ChannelSender<std::vector<std::uint8_t>> tx_;
};

class ByteChannels {
 public:
  // A token is 32 to 64 characters of [A-Za-z0-9_-]; one already open is refused.
  static bool valid_token(std::string_view token);
  Result<std::shared_ptr<ByteChannel>> open(std::string window, std::string token);
  // Answers one pull of the page in `window` through done (now or once bytes arrive), on any thread.
  void pull(std::string_view window, std::string_view token, std::move_only_function<void(PulledBytes)> done);
  // The window's page is gone or reloaded: its channels end and their senders stop.
  void drop_window(std::string_view window);

 private:
  struct Entry;
  void forget(const std::string& token);
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<Entry>, std::less<>> open_;
};

}  // namespace zav::webview
