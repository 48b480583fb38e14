// The desktop shell's window layer: GTK 3 windows, each with a WebKitGTK web view that shows the
// program's own page from the "zav" scheme, and the command bridge between page and back end.
//
// Threads: create, the window functions, the setters and run belong to the main thread (the one
// that called create). quit, emit, emit_all and post_to_main are safe from any thread; they hand
// their work to the main thread. Callbacks (command handler, window events, script results) run on
// the main thread.
//
// The bridge: the page posts {cmd, args} to the script message handler "zav" and gets a promise.
// Only windows named in ShellConfig::command_windows, showing a page of the program's own origin,
// reach the command handler; every other call is refused with "Command {} not allowed by ACL".
// Shell commands ("plugin:…", permissions.hpp) must also be in the allowed table for the window;
// the bridge answers "plugin:window|destroy", "|set_title", "|title", the file pickers
// "plugin:dialog|open" / "|save" (file_dialog.hpp) and "plugin:event|emit_to" ({target, event,
// payload}: an event to another window's page) itself and hands the other allowed ones to the
// command handler. Each page finds its window's label in window.__zavWindowLabel.
// Navigation away from the program's origin and new windows opened by a page are refused; a link
// the user clicks to an http(s) or mailto address opens with the system's handler instead.
// Automation (tests only): with ShellConfig::automation.enabled, WebKit's WebDriver may drive the
// views; the first session gets the main window's view, later ones a window of their own.
// Events go to the page through window.__zavEmit(event, payloadJson). Files dragged onto a view
// from outside are reported through WindowEvents::file_drag (file_drop.hpp); the view never
// opens them.
// The WebApp must outlive its event loop: work handed over from other threads refers to it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "platform/webview/assets.hpp"
#include "platform/webview/byte_channels.hpp"
#include "platform/webview/command_request.hpp"
#include "platform/webview/file_drop.hpp"
#include "platform/webview/main_thread.hpp"

namespace zav::webview {

// Whether WebDriver may drive the views, and what a session reports as browserName/Version.
struct AutomationInfo {
  bool enabled = false;
  std::string name;
  std::string version;
};

struct ShellConfig {
  const EmbeddedAssets* assets = nullptr;    // the page's files; must outlive the WebApp
  std::string content_policy;                // Content-Security-Policy header of every page response
  std::vector<std::string> command_windows;  // labels of the windows whose page may call commands
  bool page_console_to_stdout = false;       // page console messages to standard output (diagnostics)
  AutomationInfo automation;
  // Opens an outside address the user clicked; empty: the system's default handler.
  std::function<void(std::string_view uri)> open_external;
  // The byte channels whose pulls ("zav://localhost/__bytes/{token}") the page's own origin serves;
  // a window's channels end when its page starts loading anew or the window goes. May be null.
  std::shared_ptr<ByteChannels> byte_channels;
  // Tests only: answers a file dialog (its JSON answer) in place of the system's chooser.
  std::function<std::string()> scripted_dialog_answer;
  // Tests only: the user agent the views report (empty: WebKit's own), so a flow can see the phone layout.
  std::string user_agent;
};

// One response to a request of a registered URI scheme.
struct SchemeResponse {
  int status = 200;
  std::string mime = "application/octet-stream";
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};
// Answers one scheme request; callable once, from any thread.
using SchemeRespond = std::move_only_function<void(SchemeResponse)>;
// What a scheme handler learns of one request: its address and its "range" header, if any.
struct SchemeRequest {
  std::string uri;
  std::optional<std::string> range;
};
// Called on the main thread; must answer through respond, now or later.
using SchemeHandler = std::function<void(SchemeRequest request, SchemeRespond respond)>;

struct WindowConfig {
  std::string label;                // unique among open windows
  std::string page = "index.html";  // a file of the page, below the program's origin
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum
  int min_height = 0;
};

// What happens to windows, reported on the main thread. Any member may be empty.
struct WindowEvents {
  std::function<void(std::string_view label)> page_loaded;  // the page finished loading
  // The user asked to close the window; true holds the close back (the window stays open).
  std::function<bool(std::string_view label)> close_requested;
  std::function<void(std::string_view label, std::string_view uri)> navigation_refused;
  std::function<void(std::string_view label)> destroyed;  // the window is gone
  // Files dragged onto the window's view from outside the program (file_drop.hpp).
  std::function<void(std::string_view label, const FileDrag& drag)> file_drag;
};

class WebApp {
 public:
  // Initialises GTK and the web context on the calling thread, which becomes the main thread.
  // Fails when no display can be opened or the configuration has no page files.
  static Result<std::unique_ptr<WebApp>> create(ShellConfig config);
  ~WebApp();
  WebApp(const WebApp&) = delete;
  WebApp& operator=(const WebApp&) = delete;

  // Main thread only.
  Status open_window(const WindowConfig& config);
  // Destroys the window at once, without a close request (its page is not asked).
  void close_window(std::string_view label);
  // Asks the window to close as its close button does (close_requested may hold it back).
  void request_close(std::string_view label);
  void focus_window(std::string_view label);
  void set_window_title(std::string_view label, std::string_view title);
  std::string window_title(std::string_view label) const;
  // Registers a URI scheme whose requests go to handler (before any window opens).
  void register_scheme(const std::string& scheme, SchemeHandler handler);
  bool has_window(std::string_view label) const;
  std::string page_uri(std::string_view label) const;  // the window's current address, or ""
  void set_command_handler(CommandHandler handler);
  void set_window_events(WindowEvents events);
  // Runs body as the body of an async JavaScript function in the window's page and hands over its
  // result as JSON text ("null" for undefined), or the script's error. Object members may come
  // back in another order; a script that needs them in order returns JSON.stringify(…).
  void run_script(std::string_view label, std::string_view body, Done<Result<std::string>> done);
  // Runs the event loop until quit, or until the last window is gone (exit code 0).
  int run();

  // Any thread.
  void quit(int exit_code);
  void emit(std::string label, std::string event, std::string payload_json);
  void emit_all(std::string event, std::string payload_json);

  struct Impl;

 private:
  explicit WebApp(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zav::webview
