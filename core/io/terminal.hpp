// What `RemoteFs::open_terminal` answers: the two ends of an interactive shell's queues.
// The backend that opens the shell (SFTP) implements both ends; the terminal commands consume them.
//
// Threads: `send` never waits and may be called from any thread; `receive` is awaited by one task.
// Lifetime: dropping the last copy of `input` ends the shell from this side; the output ends with
// one `TerminalExit` message, after which `receive` answers none.
#pragma once

#include "core/async/runtime.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace zav {

struct TerminalResize {
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
};
// Bytes typed by the user (an empty block sends nothing) or a new window size.
using TerminalInput = std::variant<std::vector<std::uint8_t>, TerminalResize>;

struct TerminalExit {
  std::optional<std::uint32_t> status;  // absent when the server reported none
};
// Bytes the shell wrote (stdout and stderr in arrival order), then one exit message.
using TerminalOutput = std::variant<std::vector<std::uint8_t>, TerminalExit>;

class TerminalInputSender {
 public:
  virtual ~TerminalInputSender() = default;
  // Queues one message (unbounded); false once the shell is gone.
  virtual bool send(TerminalInput message) = 0;
};

class TerminalOutputReceiver {
 public:
  virtual ~TerminalOutputReceiver() = default;
  // The next message in order; none once the queue has closed after the exit message.
  virtual Task<std::optional<TerminalOutput>> receive() = 0;
};

struct TerminalHandle {
  std::shared_ptr<TerminalInputSender> input;
  std::unique_ptr<TerminalOutputReceiver> output;
};

}  // namespace zav
