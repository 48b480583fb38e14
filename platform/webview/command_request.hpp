// One command request from a page, as the bridge hands it to the program's command handler.
// The handler runs on the main thread. It returns true when it knows the command: it has then taken
// the responder (answered at once, or moved into a task that answers later). It returns false for a
// name it does not know and leaves the request untouched; the bridge then answers
// "Command {name} not found".
#pragma once

#include <functional>
#include <string>

#include "platform/webview/responder.hpp"

namespace zav::webview {

struct CommandRequest {
  std::string window;     // label of the calling window ("main" or "editor")
  std::string command;    // the name as the page sent it, byte for byte
  std::string args_json;  // the arguments: a JSON text ("{}" when the page sent none)
  Responder responder;
};

using CommandHandler = std::function<bool(CommandRequest&)>;

}  // namespace zav::webview
