#include "desktop/shell.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "core/async/runtime.hpp"
#include "core/engine/engine.hpp"
#include "core/log/logger.hpp"
#include "desktop/app_config.hpp"
#include "desktop/app_state.hpp"
#include "desktop/background.hpp"
#include "desktop/commands/app_info.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/editor_window/browser.hpp"
#include "desktop/file_drag.hpp"
#include "desktop/logging/log_setup.hpp"
#include "desktop/logging/log_store.hpp"
#include "desktop/media/media_scheme.hpp"
#include "desktop/page/page_assets.hpp"
#include "desktop/self_check.hpp"
#include "desktop/setup.hpp"
#include "desktop/shared_states.hpp"
#include "desktop/updates/staged_install.hpp"
#include "desktop/window_events.hpp"
#include "platform/opener.hpp"
#include "platform/webview/web_app.hpp"

namespace zav::desktop {

namespace {

constexpr std::size_t kContextStack = 8 * 1024 * 1024;

// Events from the back end go to the windows through the window layer (which hands them to the
// main thread itself).
class WindowEventSink final : public EventSink {
 public:
  explicit WindowEventSink(webview::WebApp& windows) : windows_(&windows) {}
  void deliver(std::string_view label, std::string_view event, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    if (!windows_) return;
    if (label.empty())
      windows_->emit_all(std::string(event), std::move(payload_json));
    else
      windows_->emit(std::string(label), std::string(event), std::move(payload_json));
  }
  // From here on events go nowhere (the windows are about to go).
  void detach() {
    std::lock_guard lock(mutex_);
    windows_ = nullptr;
  }

 private:
  std::mutex mutex_;
  webview::WebApp* windows_;
};

// Gives the engine's cancelled jobs a moment to write their rows back to "queued".
void wait_for_engine(const std::shared_ptr<AppState>& state) {
  using namespace std::chrono;
  const auto deadline = steady_clock::now() + seconds(3);
  // Until the engine's last task (a connection being closed included) has ended: a connection's
  // own thread completing into a stopped runtime would touch freed memory.
  while ((state->engine->scheduler_running() || state->engine->tasks_in_flight() > 0) &&
         steady_clock::now() < deadline)
    std::this_thread::sleep_for(milliseconds(10));
}

struct ContextJob {
  bool automation = false;
  std::optional<AppContext> context;
};

void* context_thread_main(void* data) {
  auto* job = static_cast<ContextJob*>(data);
  job->context = build_context(page_assets(), job->automation);
  return nullptr;
}

// The configuration, built on a thread with an 8 MiB stack.
AppContext build_context_on_thread(bool automation) {
  ContextJob job{automation, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStack);
  pthread_t thread;
  const int started = pthread_create(&thread, &attr, context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (started != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(started));
    std::abort();
  }
  pthread_setname_np(thread, "zav-context");
  pthread_join(thread, nullptr);
  if (!job.context) {
    std::fprintf(stderr, "building the application context failed\n");
    std::exit(101);
  }
  return std::move(*job.context);
}

// http_worker: where the updater's HTTP client runs.
void register_shared_states(const App& app, const ShellOptions& options, const std::filesystem::path& program,
                            const std::function<asio::any_io_executor()>& http_worker) {
  UpdatesConfig updates;
  if (options.test_updater) updates.updater = *options.test_updater;
  updates.running_version = std::string(program_version());
  updates.program = program;
  updates.http_executor = http_worker;
  app.manage(std::make_shared<Updates>(std::move(updates)));
  app.manage(std::make_shared<EditorQueue>());
  app.manage(std::make_shared<SizeCache>());
  app.manage(std::make_shared<HttpServer>());
  app.manage(std::make_shared<Opener>(Opener{platform::open_with_default_app}));
  app.manage(std::make_shared<Searches>());
  app.manage(std::make_shared<Watchers>());
  app.manage(std::make_shared<Running>());
  app.manage(std::make_shared<Terminals>());
}

// Runs the program file again in this process, with the arguments it was started with.
void restart_program(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  if (argv.empty()) argv.push_back(const_cast<char*>(program.c_str()));
  argv.push_back(nullptr);
  std::fflush(nullptr);
  ::execv(program.c_str(), argv.data());
  std::fprintf(stderr, "could not restart ZAV Courier: %s\n", std::strerror(errno));
}

std::filesystem::path program_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : path;
}

// Prints the self-check's outcome (one line on standard output) and ends the program with it.
void finish_self_check(webview::WebApp& windows, const Result<std::string>& outcome) {
  const bool passed = outcome && self_check_passed(*outcome);
  const std::string shown = outcome ? *outcome : outcome.error().message();
  std::printf("self-check %s: the page shows %s (on screen %lld ms after the process started)\n",
              passed ? "passed" : "failed", shown.c_str(), static_cast<long long>(process_age().count()));
  std::fflush(stdout);
  windows.quit(passed ? 0 : 1);
}

}  // namespace

int run(const ShellOptions& options) {
  auto logs = std::make_shared<LogStore>();
  install_logging(logs);

  Runtime runtime;
  AppContext context = build_context_on_thread(options.automation);
  context.shell.page_console_to_stdout = options.self_check;
  auto byte_channels = std::make_shared<webview::ByteChannels>();
  context.shell.byte_channels = byte_channels;
  auto created = webview::WebApp::create(std::move(context.shell));
  if (!created) {
    std::fprintf(stderr, "error while starting ZAV Courier: %s\n", created.error().message().c_str());
    return 101;
  }
  webview::WebApp& windows = **created;

  auto sink = std::make_shared<WindowEventSink>(windows);
  AppParts parts;
  parts.executor = runtime.executor();
  parts.events = sink;
  parts.windows = &windows;
  parts.exit = [&windows](int code) { windows.quit(code); };
  bool restart = false;
  parts.restart = [&windows, &restart] {
    restart = true;
    windows.quit(0);
  };
  const App app(std::move(parts));
  const std::filesystem::path program = program_path();

  // Commands and HTTP transfers go to the workers in turn, never to the engine's (the app's): a long
  // one holds up only the work beside it, never the engine's next step.
  const std::function<asio::any_io_executor()> other_worker = [&runtime, engine_worker = app.executor()] {
    return runtime.executor_besides(engine_worker);
  };
  register_shared_states(app, options, program, other_worker);
  app.manage(byte_channels);
  windows.register_scheme(std::string(kMediaScheme), zavmedia_handler(app, other_worker));
  CommandRegistry registry = CommandRegistry::with_executors(other_worker, app);
  register_commands(registry);
  if (!registry.status()) {
    std::fprintf(stderr, "error while starting ZAV Courier: %s\n",
                 registry.status().error().message().c_str());
    return 101;
  }

  asio::steady_timer watchdog(runtime.io());
  bool self_check_started = false;
  webview::WindowEvents events;
  events.close_requested = [app](std::string_view label) { return on_close_requested(app, label); };
  events.destroyed = [app](std::string_view label) { on_main_destroyed(app, label); };
  events.file_drag = [app](std::string_view label, const webview::FileDrag& drag) {
    on_file_drag(app, label, drag);
  };
  if (options.self_check) {
    events.page_loaded = [&windows, &self_check_started](std::string_view label) {
      if (label != kMainWindow || self_check_started) return;
      self_check_started = true;
      windows.run_script(label, self_check_script(),
                         [&windows](Result<std::string> outcome) { finish_self_check(windows, outcome); });
    };
    watchdog.expires_after(std::chrono::seconds(60));
    watchdog.async_wait([&windows](boost::system::error_code ec) {
      if (ec) return;
      finish_self_check(windows, fail(CoreError::invalid("nothing within 60 s")));
    });
  }
  windows.set_window_events(std::move(events));

  if (auto opened = windows.open_window(context.main_window); !opened) {
    std::fprintf(stderr, "error while starting ZAV Courier: %s\n", opened.error().message().c_str());
    return 101;
  }
  // Commands and window events wait in the loop's queue until the set-up has returned.
  if (auto ready = setup_app(app, logs, {nullptr, program, other_worker}); !ready) {
    std::fprintf(stderr, "Failed to setup app: %s\n", ready.error().message().c_str());
    std::fflush(stderr);
    // As a failed start should: at once. An orderly teardown would wait seconds for the page's
    // half-started web process, and nothing here has state worth keeping.
    std::_Exit(101);
  }
  windows.set_command_handler(
      [&registry](webview::CommandRequest& request) { return registry.dispatch(request); });

  const int code = windows.run();
  watchdog.cancel();
  // The event loop has ended: a staged update goes in place (with the engine stopped first), and the
  // engine is stopped in every case (the main window's end stops it too; a second stop is harmless).
  install_staged_update(app, true);
  if (auto state = app.try_state<AppState>()) {
    state->engine->shutdown();
    wait_for_engine(state);
  }
  runtime.stop();
  sink->detach();
  if (restart && !program.empty()) restart_program(program, options.argv);
  return code;
}

}  // namespace zav::desktop
