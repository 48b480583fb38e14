// Small helpers for moving bytes through a libssh channel in non-blocking mode, shared by every
// channel user (SFTP, commands, terminals, the jump host's forwarded channel).
// Threads: loop thread of the channel's connection only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include <libssh/libssh.h>

namespace zav::ssh {

// Bytes waiting to go out on a channel, in order; written as far as the remote window allows.
// Small buffers queued together go out in one channel write (one SSH packet, one send): a file's
// open, close and rename each cost an encryption and a system call of their own.
class ChannelOutbox {
 public:
  void push(std::vector<std::uint8_t> bytes);
  bool empty() const { return queue_.empty(); }
  std::size_t size() const { return bytes_; }
  // Writes what fits now. Answers false when libssh reported an error.
  bool flush(ssh_channel channel);
  // Receives each buffer once it has been written whole (libssh copied it), for reuse.
  void on_spent(std::function<void(std::vector<std::uint8_t>)> recycle) { recycle_ = std::move(recycle); }

 private:
  // Takes `n` written bytes off the front of the queue.
  void consume(std::size_t n);

  std::function<void(std::vector<std::uint8_t>)> recycle_;
  std::deque<std::vector<std::uint8_t>> queue_;
  std::vector<std::uint8_t> gathered_;  // the small buffers of one write, copied together
  std::size_t front_done_ = 0;
  std::size_t bytes_ = 0;
};

// Like drain_channel for stdout, but keeps the channel's receive window at `window` bytes: libssh
// 0.10 widens the window to what a read asks for (and only then beyond its own 1.28 MB), so this
// is how a channel gets the configured 16 MiB window that a long round trip needs. A read asking
// for more than the window plus the buffered bytes sends a WINDOW_ADJUST, so the full size is asked
// for only once half the window has been used (`consumed`: bytes read since the last widening,
// kept by the caller, starting at `window`); asking for it on every read sent an adjust packet
// per read, thousands per second on a fast download. `buffer` must hold `window` bytes; its pages
// are touched only as far as data arrives.
template <class Sink>
long drain_channel_wide(ssh_channel channel, std::uint8_t* buffer, std::uint32_t window,
                        std::uint32_t& consumed, Sink&& sink) {
  long total = 0;
  for (;;) {
    // Window plus buffered bytes is `window - consumed` since the last widening; asking for no more
    // than that never widens.
    bool widen = consumed >= window / 2;
    std::uint32_t ask = widen ? window : window - consumed;
    int n = ssh_channel_read_timeout(channel, buffer, ask, 0, 0);
    if (n == SSH_ERROR) return -1;
    if (widen) consumed = 0;
    if (n <= 0) return total;
    consumed += static_cast<std::uint32_t>(n);
    sink(buffer, static_cast<std::size_t>(n));
    total += n;
  }
}

// Reads everything the channel holds now from the given stream (0 stdout, 1 stderr), handing each
// piece to `sink`. Answers the bytes read, or -1 on a libssh error. EOF is not an error.
template <class Sink>
long drain_channel(ssh_channel channel, int is_stderr, std::vector<std::uint8_t>& buffer, Sink&& sink) {
  long total = 0;
  for (;;) {
    int n = ssh_channel_read_nonblocking(channel, buffer.data(), static_cast<std::uint32_t>(buffer.size()),
                                         is_stderr);
    if (n == SSH_ERROR) return -1;
    if (n <= 0) return total;
    sink(buffer.data(), static_cast<std::size_t>(n));
    total += n;
  }
}

}  // namespace zav::ssh
