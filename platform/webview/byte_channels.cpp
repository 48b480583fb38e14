/*
 * Passes bytes from a sender in the program to a page that pulls them by token. Opening registers
 * the receiving end under the token and its window, and hands the sending end to the caller. Each
 * pull waits for one chunk, then gathers what else is ready. The mutex guards only the table;
 * entries are shared, so a pull in progress outlives its entry's removal.
 */
#include "platform/webview/byte_channels.hpp"

#include <boost/asio/as_tuple.hpp>

#include <atomic>

namespace zav::webview {

namespace {

constexpr std::size_t kUnreadChunks = 16;
constexpr std::size_t kPullLimit = 1024 * 1024;

}  // namespace

struct ByteChannels::Entry {
  std::string window;
  ChannelReceiver<std::vector<std::uint8_t>> rx;
  std::atomic<bool> pulling{false};  // one pull at a time keeps the chunks in order
};

Task<bool> ByteChannel::send(std::vector<std::uint8_t> bytes) {
  // An empty chunk would reach the page as an empty answer, just like the end of the channel, so
  // it is not sent.
  if (bytes.empty()) co_return !tx_.is_closed();
  auto sent = co_await tx_.send(std::move(bytes), asio::as_tuple(asio::use_awaitable));
  co_return !std::get<0>(sent) && std::get<1>(sent);
}

bool ByteChannels::valid_token(std::string_view token) {
  if (token.size() < 32 || token.size() > 64) return false;
  for (char c : token) {
    const bool ok =
        (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<std::shared_ptr<ByteChannel>> ByteChannels::open(std::string window, std::string token) {
  if (!valid_token(token)) return fail(CoreError::invalid("a byte channel needs a random token"));
  auto [tx, rx] = channel<std::vector<std::uint8_t>>(kUnreadChunks);
  auto entry = std::make_shared<Entry>();
  entry->window = std::move(window);
  entry->rx = std::move(rx);
  std::lock_guard lock(mutex_);
  if (!open_.emplace(std::move(token), std::move(entry)).second)
    return fail(CoreError::invalid("this byte channel is open already"));
  return std::make_shared<ByteChannel>(std::move(tx));
}

void ByteChannels::forget(const std::string& token) {
  std::lock_guard lock(mutex_);
  open_.erase(token);
}

void ByteChannels::pull(std::string_view window, std::string_view token,
                        std::move_only_function<void(PulledBytes)> done) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard lock(mutex_);
    if (auto it = open_.find(token); it != open_.end() && it->second->window == window) entry = it->second;
  }
  // An unknown token, another window's token and a second pull during a running one all get the
  // same 404. The exchange tests and claims the flag in one step, so two simultaneous pulls cannot
  // both pass.
  if (!entry || entry->pulling.exchange(true)) return done(PulledBytes{404, {}});
  auto answer = [this, entry, key = std::string(token), done = std::move(done)](
                    ErrorCode, std::optional<std::vector<std::uint8_t>> first) mutable {
    PulledBytes out;
    if (first) {
      out.bytes = std::move(*first);
      // The limit is tested before a chunk is added, so an answer can exceed it by part of one:
      // 1,048,575 bytes plus a 65,536-byte chunk gives 1,114,111.
      while (out.bytes.size() < kPullLimit) {
        auto more = entry->rx.try_recv();
        if (!more) break;
        out.bytes.insert(out.bytes.end(), more->begin(), more->end());
      }
    } else {
      forget(key);
    }
    // Cleared before `done` runs, so a pull started from the callback is not refused.
    entry->pulling = false;
    done(std::move(out));
  };
  entry->rx.recv(std::move(answer));
}

void ByteChannels::drop_window(std::string_view window) {
  std::vector<std::shared_ptr<Entry>> gone;
  {
    std::lock_guard lock(mutex_);
    for (auto it = open_.begin(); it != open_.end();) {
      if (it->second->window == window) {
        gone.push_back(it->second);
        it = open_.erase(it);
      } else {
        ++it;
      }
    }
  }
  // Closed after the mutex is released: a waiting pull whose handler ran inside close() would call
  // forget(), which locks the same mutex.
  for (auto& entry : gone)
    entry->rx.close();
}

}  // namespace zav::webview
