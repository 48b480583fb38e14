/*
 * Keeps the registered commands in buckets by name length and dispatches requests to them: a sync
 * entry runs in place, a task entry is spawned as a coroutine. Registration returns no error; the
 * first duplicate is kept in status_, to be read once the table is filled. The shape methods walk
 * the same entries to describe them for the page's types.
 */
#include "desktop/commands/registry.hpp"

#include "core/json/command_error_json.hpp"
#include "core/redact.hpp"

#include <fmt/format.h>

namespace zav::desktop {

void answer_outcome(webview::Responder& responder, Result<std::string> outcome) {
  if (outcome) {
    responder.resolve(std::move(*outcome));
    return;
  }
  responder.reject(command_error_to_json(command_error_from(std::move(outcome.error()))));
}

namespace detail {

// Takes the error by value so that its message can be masked in place before it is written.
void reject_plain(webview::Responder& responder, CommandError error) {
  error.message = redact_text(error.message);
  responder.reject(command_error_to_json(error));
}

std::string missing_state_text(std::string_view command, std::string_view param) {
  return fmt::format("state `{}` of command `{}` is not registered", param, command);
}

}  // namespace detail

void CommandRegistry::add(Entry entry) {
  // The first registration of a name stays in force; a later one is dropped, and only the first
  // error is recorded.
  if (find(entry.name)) {
    if (status_)
      status_ = fail(CoreError::invalid(fmt::format("command {} is registered twice", entry.name)));
    return;
  }
  const std::size_t length = entry.name.size();
  if (by_length_.size() <= length) by_length_.resize(length + 1);
  // The index is the bucket's size before the push. A first name of 8 characters grows the table
  // to 9 buckets and is recorded as (8, 0). Positions stay valid when the vectors grow, as
  // pointers would not.
  order_.emplace_back(length, by_length_[length].size());
  by_length_[length].push_back(std::move(entry));
}

void CommandRegistry::add_event(Event event) {
  for (const Event& e : events_) {
    if (e.name != event.name) continue;
    if (status_) status_ = fail(CoreError::invalid(fmt::format("event {} is registered twice", event.name)));
    return;
  }
  events_.push_back(std::move(event));
}

const CommandRegistry::Entry* CommandRegistry::find(std::string_view name) const {
  // A name longer than every registered one has no bucket; this also covers an empty table.
  if (name.size() >= by_length_.size()) return nullptr;
  for (const Entry& e : by_length_[name.size()])
    if (e.name == name) return &e;
  return nullptr;
}

bool CommandRegistry::dispatch(webview::CommandRequest& request) const {
  const Entry* entry = find(request.command);
  if (!entry) return false;
  // The window is moved out only once the name is known, which leaves an unknown request
  // untouched.
  CommandContext ctx{std::move(request.window), app_};
  if (entry->runs == Runs::Sync) {
    // Nothing a body does may take the dispatcher (and the window's loop) down with it.
    try {
      entry->sync(entry->name, ctx, request.args_json, request.responder);
    } catch (const std::exception& e) {
      request.responder.reject_text(fmt::format("command {} failed: {}", entry->name, e.what()));
    }
    return true;
  }
  if (!executors_) {
    // A registry built without a runtime (tests of sync commands) cannot run tasks.
    request.responder.reject_text(fmt::format("command {} cannot run: no runtime", entry->name));
    return true;
  }
  // The coroutine can outlive the request, so it owns its name, context, arguments and responder.
  // The request's moved members must not be used afterwards.
  asio::co_spawn(
      executors_(),
      entry->task(entry->name, std::move(ctx), std::move(request.args_json), std::move(request.responder)),
      asio::detached);
  return true;
}

std::vector<CommandShape> CommandRegistry::command_shapes(PageTypes& types) const {
  std::vector<CommandShape> out;
  for (auto [length, index] : order_) {
    const Entry& e = by_length_[length][index];
    CommandShape shape;
    shape.name = e.name;
    // Fills in everything but the name, and may add named types to the shared `types`.
    e.describe(types, shape);
    out.push_back(std::move(shape));
  }
  return out;
}

std::vector<EventShape> CommandRegistry::event_shapes(PageTypes& types) const {
  std::vector<EventShape> out;
  for (const Event& e : events_)
    out.push_back({e.name, e.payload(types)});
  return out;
}

}  // namespace zav::desktop
