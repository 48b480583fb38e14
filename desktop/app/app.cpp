/*
 * App forwards to the parts its constructor stores in a shared Core: event delivery, executor,
 * exit and restart hooks, and directory lookups. Methods test core_ and any optional part first;
 * actions then do nothing, while the directory getters return an error.
 */
#include "desktop/app/app.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>

#include "platform/app_dirs.hpp"

namespace zav::desktop {

// Explicit ASCII ranges keep the test independent of the locale: "job:done" passes, "job.done" and
// an empty name do not.
bool is_valid_event_name(std::string_view event) {
  return !event.empty() && std::ranges::all_of(event, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
  });
}

App::App(AppParts parts) : core_(std::make_shared<Core>()) {
  // Defaults are filled in before the parts are moved, so data_dir and log_dir can call these
  // functions without testing them.
  if (!parts.paths.data_dir) parts.paths.data_dir = platform::app_data_dir;
  if (!parts.paths.log_dir) parts.paths.log_dir = platform::app_log_dir;
  core_->parts = std::move(parts);
}

Status App::emit(std::string_view event, std::string payload_json) const {
  return emit_to({}, event, std::move(payload_json));
}

Status App::emit_to(std::string_view label, std::string_view event, std::string payload_json) const {
  // Checked even when there is no event receiver, so a bad name fails in every setup.
  if (!is_valid_event_name(event))
    return fail(
        CoreError::invalid("Event name must include only alphanumeric characters, `-`, `/`, `:` and `_`"));
  // Without a receiver the event is dropped and the call still succeeds.
  if (core_ && core_->parts.events) core_->parts.events->deliver(label, event, std::move(payload_json));
  return {};
}

asio::any_io_executor App::executor() const {
  return core_ ? core_->parts.executor : asio::any_io_executor();
}

void App::spawn(Task<void> task) const {
  if (!core_ || !core_->parts.executor) return;
  // The completion handler discards the exception, so a task must report its own failures.
  asio::co_spawn(core_->parts.executor, std::move(task), [](std::exception_ptr) {});
}

void App::exit(int code) const {
  if (core_ && core_->parts.exit) core_->parts.exit(code);
}

void App::restart() const {
  if (core_ && core_->parts.restart) core_->parts.restart();
}

Result<std::filesystem::path> App::data_dir() const {
  if (!core_) return fail(CoreError::storage("no application"));
  return core_->parts.paths.data_dir();
}

Result<std::filesystem::path> App::log_dir() const {
  if (!core_) return fail(CoreError::storage("no application"));
  return core_->parts.paths.log_dir();
}

}  // namespace zav::desktop
