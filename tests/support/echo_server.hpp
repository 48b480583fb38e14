// A TCP target for tunnel tests on 127.0.0.1: every accepted connection first receives
// kEchoBanner (so a test sees whether a tunnel swallowed the server's first bytes), then gets
// back everything it sends. Runs on its own thread; stopped when the object dies.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

namespace zav::test {

inline constexpr std::string_view kEchoBanner = "zav-echo ready\n";

class EchoServer {
 public:
  EchoServer();
  ~EchoServer();
  EchoServer(const EchoServer&) = delete;
  EchoServer& operator=(const EchoServer&) = delete;
  std::uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zav::test
