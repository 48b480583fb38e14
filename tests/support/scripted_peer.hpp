// A scripted TCP peer on 127.0.0.1 for replies real servers will not give (odd reply codes,
// over-long heads, a server that never answers). It serves exactly one connection by its script,
// records every byte it read, and closes. Runs on its own thread; stopped when the object dies.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zav::test {

class ScriptedPeer {
 public:
  struct Step {
    enum class Kind { Read, ReadHead, Send, Hold } kind;
    std::size_t count = 0;  // Read: bytes to read
    std::string bytes;      // Send: bytes to send
  };
  static Step read(std::size_t count) { return {Step::Kind::Read, count, {}}; }
  // Reads up to and including the blank line that ends a request's head (so a close that follows
  // leaves nothing unread, which would turn it into a reset that drops what was sent).
  static Step read_head() { return {Step::Kind::ReadHead, 0, {}}; }
  static Step send(std::string bytes) { return {Step::Kind::Send, 0, std::move(bytes)}; }
  // Never answer again: keep the connection until the client closes it or the peer is destroyed.
  static Step hold() { return {Step::Kind::Hold, 0, {}}; }

  explicit ScriptedPeer(std::vector<Step> script);
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  std::uint16_t port() const { return port_; }
  // Waits until the script has ended (or the client went away) and answers what was read.
  std::string received();
  // Whether a client connected at all (valid after received()).
  bool accepted();
  // Whether the client closed its end while the peer held the connection (valid after received()).
  bool client_closed();

 private:
  void run(std::vector<Step> script);
  bool wait_readable(int fd);

  int listen_fd_ = -1;
  int stop_fd_ = -1;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false, accepted_ = false, client_closed_ = false;
  std::string received_;
  std::thread thread_;
};

}  // namespace zav::test
