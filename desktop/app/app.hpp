// The application handle: a cheap, copyable handle to the running application that commands,
// window handlers and background tasks keep. Through it they look up managed state by type
// (AppState, AuthPrompts, the shared states of later subsystems), send events to the page, start
// tasks on the runtime and end the program.
//
// Events: emit sends a named event with a JSON payload to every window, emit_to to the windows with
// one label; both are fire-and-forget (the delivery happens on the main thread later). An event name
// outside [A-Za-z0-9-/:_] or empty is refused with CoreError::Invalid; a missing window is no error.
// Delivery goes through an EventSink: the window layer in the program, a recording sink in tests.
//
// Threads: every member is safe from any thread. Window operations (windows()) are main-thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>

#include "core/async/task.hpp"
#include "core/error.hpp"
#include "desktop/app/managed_state.hpp"

namespace zav::webview {
class WebApp;
}

namespace zav::desktop {

// Where events go. label empty: every window.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void deliver(std::string_view label, std::string_view event, std::string payload_json) = 0;
};

// The folders the path resolver names (Linux: XDG data home); errors when they cannot be resolved.
struct AppPaths {
  std::function<Result<std::filesystem::path>()> data_dir;
  std::function<Result<std::filesystem::path>()> log_dir;
};

struct AppParts {
  asio::any_io_executor executor;      // the runtime's: tasks run here
  std::shared_ptr<EventSink> events;   // null: events go nowhere
  AppPaths paths;                      // empty members: the platform's folders
  webview::WebApp* windows = nullptr;  // the window layer; null in tests without a display
  std::function<void(int)> exit;       // ends the event loop with an exit code; empty: does nothing
  std::function<void()> restart;       // ends the event loop and starts the program again; empty: nothing
};

class App {
  struct Core;

 public:
  App() = default;  // an empty handle: every lookup finds nothing, events go nowhere
  explicit App(AppParts parts);

  // A handle that does not keep the application alive, for what the application itself holds (its
  // managed state, the log sink): a full handle there would keep its own owner, and with it the
  // store and every other state, alive past the end. lock() is an empty handle once the
  // application has gone.
  class Weak {
   public:
    Weak() = default;
    App lock() const {
      App app;
      app.core_ = core_.lock();
      return app;
    }

   private:
    friend class App;
    explicit Weak(std::weak_ptr<Core> core) : core_(std::move(core)) {}
    std::weak_ptr<Core> core_;
  };
  Weak weak() const { return Weak(core_); }

  // ---- Managed state.
  template <class T>
  bool manage(std::shared_ptr<T> value) const {
    return core_ && core_->states.manage(std::move(value));
  }
  template <class T>
  std::shared_ptr<T> try_state() const {
    return core_ ? core_->states.template find<T>() : nullptr;
  }

  // ---- Events.
  Status emit(std::string_view event, std::string payload_json) const;
  Status emit_to(std::string_view label, std::string_view event, std::string payload_json) const;

  // ---- Runtime.
  asio::any_io_executor executor() const;
  // Starts a detached task; an exception that escapes it is swallowed (the task's own job to report).
  void spawn(Task<void> task) const;
  void exit(int code) const;
  void restart() const;

  // ---- Paths.
  Result<std::filesystem::path> data_dir() const;
  Result<std::filesystem::path> log_dir() const;

  // ---- Windows (main thread only); null without a window layer.
  webview::WebApp* windows() const { return core_ ? core_->parts.windows : nullptr; }

  explicit operator bool() const { return core_ != nullptr; }

 private:
  struct Core {
    AppParts parts;
    ManagedState states;
  };
  std::shared_ptr<Core> core_;
};

// Event names the shell accepts: non-empty, letters, digits and "-", "/", ":", "_".
bool is_valid_event_name(std::string_view event);

}  // namespace zav::desktop
