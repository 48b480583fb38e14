// Spent packet buffers of one SFTP channel, kept for the next WRITE: a fresh 256 KiB buffer for
// every request cost a page-faulting allocation and a zero-fill of bytes the file read overwrites.
// Threads: thread-safe (buffers are taken by the uploading task and given back on the loop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace zav::sftp {

class PacketPool {
 public:
  // A buffer of `size` bytes whose contents are unspecified.
  std::vector<std::uint8_t> take(std::size_t size);
  // Keeps `buffer` for a later take, up to a few, if it holds what takes ask for (the small packets
  // of other requests pass through here too); the rest are freed.
  void give(std::vector<std::uint8_t> buffer);

 private:
  std::mutex mutex_;
  std::vector<std::vector<std::uint8_t>> free_;
  std::size_t wanted_ = 0;  // the largest size taken
};

}  // namespace zav::sftp
