// The program's command table: every command the page may call, by name, and the one dispatcher
// that the web-view bridge hands each request to.
//
// Two kinds of command:
// - immediate: runs at once on the main thread and answers before dispatch returns (cheap,
//   non-blocking work such as app_info);
// - task: a coroutine started on the runtime; it answers when it finishes, from a runtime thread.
// Either kind returns Result<std::string>: the JSON text of its answer, or a CoreError, which the
// page receives as its CommandError object (code, masked message, retryable flag).
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "core/async/runtime.hpp"
#include "core/error.hpp"
#include "platform/webview/command_request.hpp"

namespace zav::desktop {

// What a command receives: the calling window and its arguments as JSON text ("{}" when none).
struct CommandCall {
  std::string window;
  std::string args_json;
};

using ImmediateCommand = std::function<Result<std::string>(const CommandCall&)>;
using TaskCommand = std::function<Task<Result<std::string>>(CommandCall)>;

class CommandRegistry {
 public:
  // executor: where task commands run (the runtime's); may be empty when there are none.
  explicit CommandRegistry(asio::any_io_executor executor = {}) : executor_(std::move(executor)) {}

  // Registering a name twice is a programming error: the second registration replaces nothing and
  // returns false.
  bool add_immediate(std::string name, ImmediateCommand command);
  bool add_task(std::string name, TaskCommand command);
  bool contains(std::string_view name) const { return commands_.contains(name); }

  // The bridge's command handler: false (request untouched) for a name it does not know; otherwise
  // the request's responder is answered now (immediate) or when the task ends.
  bool dispatch(webview::CommandRequest& request) const;

 private:
  struct Entry {
    ImmediateCommand immediate;
    TaskCommand task;
  };
  asio::any_io_executor executor_;
  std::map<std::string, Entry, std::less<>> commands_;
};

// Answers a responder with a command's outcome: the value, or the error as a CommandError object.
void answer(webview::Responder& responder, Result<std::string> outcome);

}  // namespace zav::desktop
