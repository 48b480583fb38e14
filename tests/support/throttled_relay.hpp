// A TCP relay on 127.0.0.1 to a local port whose client-to-server direction carries at most a given
// number of bytes per second (a slow uplink); the other direction is not held back. Runs on its
// own thread; stopped when the object dies.
#pragma once

#include <cstdint>
#include <memory>

namespace zav::test {

class ThrottledRelay {
 public:
  ThrottledRelay(std::uint16_t target_port, std::uint64_t uplink_bytes_per_second);
  ~ThrottledRelay();
  ThrottledRelay(const ThrottledRelay&) = delete;
  ThrottledRelay& operator=(const ThrottledRelay&) = delete;
  std::uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zav::test
