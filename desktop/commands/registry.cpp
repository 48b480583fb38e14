#include "desktop/commands/registry.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

namespace zav::desktop {

void answer(webview::Responder& responder, Result<std::string> outcome) {
  if (outcome) {
    responder.resolve(std::move(*outcome));
    return;
  }
  responder.reject(command_error_to_json(command_error_from(std::move(outcome.error()))));
}

bool CommandRegistry::add_immediate(std::string name, ImmediateCommand command) {
  return commands_.try_emplace(std::move(name), Entry{std::move(command), {}}).second;
}

bool CommandRegistry::add_task(std::string name, TaskCommand command) {
  if (!executor_) return false;
  return commands_.try_emplace(std::move(name), Entry{{}, std::move(command)}).second;
}

bool CommandRegistry::dispatch(webview::CommandRequest& request) const {
  auto it = commands_.find(request.command);
  if (it == commands_.end()) return false;
  CommandCall call{request.window, std::move(request.args_json)};
  if (it->second.immediate) {
    answer(request.responder, it->second.immediate(call));
    return true;
  }
  // The task owns the responder; if the task is dropped unfinished the responder still rejects.
  asio::co_spawn(
      executor_,
      [command = it->second.task, call = std::move(call), responder = std::move(request.responder)]() mutable
      -> Task<void> { answer(responder, co_await command(std::move(call))); },
      asio::detached);
  return true;
}

}  // namespace zav::desktop
