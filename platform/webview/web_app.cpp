/*
 * Runs GTK windows that each hold one WebKit view, and connects their pages to the program. Page
 * loads come in through URI scheme handlers, commands through a script message handler that checks
 * the sender, then tries the built-in window commands and last the registered handler. Events, and
 * answers given on another thread, are posted to the main thread, where the widgets live. The
 * window map in Impl owns the Window records while signal handlers hold raw pointers to them, so a
 * record is detached before it is freed. create comes first, then handlers and windows, then run.
 */
#include "platform/webview/web_app.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>
#include <atomic>
#include <map>
#include <thread>

#include "core/json/escape.hpp"
#include "core/json/json.hpp"
#include "core/log/logger.hpp"
#include "platform/webview/file_dialog.hpp"
#include "platform/webview/file_drop.hpp"
#include "platform/webview/page_origin.hpp"
#include "platform/webview/permissions.hpp"

namespace zav::webview {

namespace detail {
extern std::atomic<std::thread::id> g_main_thread;
}

namespace {

constexpr const char* kLogTarget = "zav_platform::webview";
constexpr const char* kHandlerName = "zav";

struct Window {
  // The address of a Window is the data of its signal handlers, so the record stays on the heap
  // behind a unique_ptr and must not move.
  WebApp::Impl* app = nullptr;
  std::string label;
  // The toplevel owns the view as its child; both pointers here are borrowed and end with the
  // window's destruction.
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = nullptr;  // owned by the view
};

// Stops the widgets from calling back into a Window that is about to go.
void detach(Window& w) {
  // Disconnecting by data works because make_window connects these three objects with the Window
  // as data. A signal connected with other data would not be released here.
  g_signal_handlers_disconnect_by_data(w.content, &w);
  g_signal_handlers_disconnect_by_data(w.view, &w);
  g_signal_handlers_disconnect_by_data(w.window, &w);
}

// Owns one GObject reference.
template <class T>
struct GRef {
  T* ptr = nullptr;
  GRef() = default;
  // Takes over the caller's reference and adds none, so a borrowed pointer must not be put in.
  explicit GRef(T* p) : ptr(p) {}
  GRef(GRef&& o) noexcept : ptr(std::exchange(o.ptr, nullptr)) {}
  GRef& operator=(GRef&&) = delete;
  ~GRef() {
    if (ptr) g_object_unref(ptr);
  }
};

struct GCharDeleter {
  // Text from JavaScriptCore's GLib interface is allocated by GLib and has to go back through
  // g_free, not delete.
  void operator()(gchar* p) const { g_free(p); }
};
using GText = std::unique_ptr<gchar, GCharDeleter>;

}  // namespace

struct WebApp::Impl {
  // The address of this struct goes to WebKit and into posted tasks as a raw pointer, so it is
  // made once on the heap and stays there.
  ShellConfig config;
  GRef<WebKitWebContext> context;
  // Sorted by label: begin() is the first label in that order, not the oldest window. The
  // transparent comparison lets find take a string_view without making a string.
  std::map<std::string, std::unique_ptr<Window>, std::less<>> windows;
  CommandHandler handler;
  WindowEvents events;
  // WebKit holds the address of each handler here. A map does not move its entries when others are
  // added, but erasing one would leave that address dangling.
  std::map<std::string, SchemeHandler, std::less<>> schemes;
  int exit_code = 0;
  // True just while run is inside gtk_main, so forget and quit stop the loop only when there is
  // one.
  bool running = false;
  bool automation_gave_main = false;  // the first automation session took the main window's view
  int automation_windows = 0;

  // The pointer is good only until that window is destroyed. Work that runs later keeps the label
  // and looks it up again.
  Window* find(std::string_view label) const {
    auto it = windows.find(label);
    return it == windows.end() ? nullptr : it->second.get();
  }

  void serve(WebKitURISchemeRequest* request);
  bool serve_bytes(WebKitURISchemeRequest* request, std::string_view path);
  void on_message(Window& w, JSCValue* message, WebKitScriptMessageReply* reply);
  bool answer_window_command(Window& w, const CommandRequest& request, Responder& responder);
  void forget(Window* w);
  Window* make_window(const WindowConfig& config);
  WebKitWebView* automation_view();
};

namespace {

// --- serving the page ---

void finish_not_found(WebKitURISchemeRequest* request, const char* uri) {
  // This ends the load with an error instead of a response, so a page's fetch is rejected and sees
  // no status 404.
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  static_cast<WebApp::Impl*>(data)->serve(request);
}

void finish_scheme_response(WebKitURISchemeRequest* request, SchemeResponse response) {
  // WebKit reads the stream after this function has returned. The body therefore moves to the
  // heap, and the GBytes deletes it once the last reader lets go.
  auto* body = new std::string(std::move(response.body));
  const auto size = static_cast<gint64>(body->size());
  GBytes* bytes = g_bytes_new_with_free_func(
      body->data(), body->size(), [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  // The stream has its own reference to the bytes.
  g_bytes_unref(bytes);
  WebKitURISchemeResponse* out = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(out, static_cast<guint>(response.status), nullptr);
  webkit_uri_scheme_response_set_content_type(out, response.mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // Appending keeps repeated names, so a handler may send the same header twice with different
  // values.
  for (const auto& [name, value] : response.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  webkit_uri_scheme_response_set_http_headers(out, headers);
  webkit_uri_scheme_request_finish_with_response(request, out);
  // The response has taken headers, so only out and stream are released here.
  g_object_unref(out);
  g_object_unref(stream);
}

void on_registered_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  // A reference into the schemes map: a handler that register_scheme puts in later is the one
  // found here at the next request.
  const SchemeHandler& handler = *static_cast<const SchemeHandler*>(data);
  SchemeRequest what;
  if (const char* uri = webkit_uri_scheme_request_get_uri(request)) what.uri = uri;
  if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
    if (const char* range = soup_message_headers_get_one(headers, "range")) what.range = range;
  // The handler may answer long after this function has returned, so the request gets a reference
  // of its own, dropped with the last copy of held.
  g_object_ref(request);
  auto held =
      std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  handler(std::move(what), [held](SchemeResponse response) mutable {
    if (on_main_thread()) {
      finish_scheme_response(held.get(), std::move(response));
      return;
    }
    // held is moved, not copied, so the answering thread's callback does not keep a reference that
    // it might be the last to drop.
    post_to_main([held = std::move(held), response = std::move(response)]() mutable {
      finish_scheme_response(held.get(), std::move(response));
    });
  });
}

// --- the bridge ---

// The answer the page's promise receives: one JSON text (the reply envelope).
void send_reply(WebKitScriptMessageReply* reply, JSCContext* js, Reply answer) {
  const std::string text = reply_envelope(std::move(answer));
  JSCValue* value = jsc_value_new_string(js, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  // Returning the value does not take our reference, so it is given up here.
  g_object_unref(value);
}

// Moves an answer given on any thread to the main thread, where the reply object may be used.
Responder::Sink reply_sink(WebKitScriptMessageReply* reply, JSCContext* js) {
  // WebKit lends both objects for the time of the signal, while a command may be answered much
  // later.
  webkit_script_message_reply_ref(reply);
  g_object_ref(js);
  struct Held {
    WebKitScriptMessageReply* reply;
    JSCContext* js;
    ~Held() {
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    }
  };
  // Held sits behind a shared_ptr because a copy of the struct itself would release the same two
  // references twice.
  auto held = std::make_shared<Held>(reply, js);
  return [held](Reply answer) mutable {
    if (on_main_thread()) {
      send_reply(held->reply, held->js, std::move(answer));
      return;
    }
    // The task takes over held, so the reply object and its context live until the answer has been
    // sent.
    post_to_main([held = std::move(held), answer = std::move(answer)]() mutable {
      send_reply(held->reply, held->js, std::move(answer));
    });
  };
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                           gpointer data) {
  auto* w = static_cast<Window*>(data);
  w->app->on_message(*w, message, reply);
  return TRUE;  // answered now or later through the reply object
}

// The "cmd" member as text, when it is one.
std::optional<std::string> string_member(JSCValue* object, const char* name) {
  JSCValue* member = jsc_value_object_get_property(object, name);
  std::optional<std::string> out;
  // Nothing is converted: {"cmd":5} gives no value rather than the text 5. An empty string is text
  // and passes.
  if (jsc_value_is_string(member)) {
    GText text(jsc_value_to_string(member));
    out = text.get();
  }
  g_object_unref(member);
  return out;
}

// The "args" member as JSON text; "{}" when the page sent none.
std::optional<std::string> args_member(JSCValue* object) {
  JSCValue* member = jsc_value_object_get_property(object, "args");
  std::optional<std::string> out;
  // An array also counts as an object in JavaScript, hence the extra test below. {"args":[1]}, a
  // number or a string leave out empty, and on_message rejects the command.
  if (jsc_value_is_undefined(member) || jsc_value_is_null(member)) {
    out = "{}";
  } else if (jsc_value_is_object(member) && !jsc_value_is_array(member)) {
    GText text(jsc_value_to_json(member, 0));
    // When the value cannot be written as JSON, out stays empty and the command is refused instead
    // of running without its arguments.
    if (text) out = text.get();
  }
  g_object_unref(member);
  return out;
}

// --- navigation ---

// Addresses a clicked link may open outside the program.
bool is_external_address(std::string_view uri) {
  // A list of what is allowed: a click on a file: address or an unknown scheme starts no other
  // program.
  return uri.starts_with("http://") || uri.starts_with("https://") || uri.starts_with("mailto:");
}

void open_external(const WebApp::Impl& app, std::string_view uri) {
  // A configured opener replaces the desktop's one completely; nothing falls back to GIO after it.
  if (app.config.open_external) {
    app.config.open_external(uri);
    return;
  }
  const std::string text(uri);
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
    ZAV_LOG_WARN(kLogTarget, "cannot open {}: {}", uri, error ? error->message : "no handler");
    if (error) g_error_free(error);
  }
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
  auto* w = static_cast<Window*>(data);
  // FALSE leaves the decision to WebKit's default, TRUE says it was made here. This test must stay
  // before the cast below, because a response decision is not a navigation decision.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A link that wants a new window ends here: it reaches neither open_external nor the
    // navigation_refused event.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string_view target = uri ? uri : "";
  if (is_own_page(target)) return FALSE;
  ZAV_LOG_WARN(kLogTarget, "window {}: navigation to {} refused", w->label, target);
  webkit_policy_decision_ignore(decision);
  const bool clicked =
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;
  if (clicked && is_external_address(target)) open_external(*w->app, target);
  // Told about each refusal that gets this far, also when the address was just opened outside.
  if (w->app->events.navigation_refused) w->app->events.navigation_refused(w->label, target);
  return TRUE;
}

// Null tells WebKit that no view was made, so window.open in a page gets no window.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // Channels belong to a window label, which stays the same over a reload. They are dropped when
  // the load starts, so the new page does not inherit those of the old one.
  if (event == WEBKIT_LOAD_STARTED && w->app->config.byte_channels)
    w->app->config.byte_channels->drop_window(w->label);
  if (event == WEBKIT_LOAD_FINISHED && w->app->events.page_loaded) w->app->events.page_loaded(w->label);
}

gboolean on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<Window*>(data);
  // The end of the process is only logged: the window stays open and nothing is reloaded here.
  ZAV_LOG_ERROR(kLogTarget, "window {}: the page's process ended (reason {})", w->label,
                static_cast<int>(reason));
  return FALSE;
}

gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  const auto& held = w->app->events.close_requested;
  // TRUE keeps the window open. FALSE lets GTK destroy it, which leads to on_destroy; that is also
  // the result when no callback is set.
  return held && held(w->label) ? TRUE : FALSE;
}

// A view that asks to be closed (automation ending its session) takes its window with it.
void on_view_close(WebKitWebView*, gpointer data) {
  // Destroys at once, so close_requested is not asked.
  gtk_widget_destroy(static_cast<Window*>(data)->window);
}

void on_destroy(GtkWidget*, gpointer data) {
  // Closing by the user, by a command or by close_window all end here. Only the WebApp destructor
  // avoids it, by detaching first. w must not be used after forget.
  auto* w = static_cast<Window*>(data);
  w->app->forget(w);
}

// --- scripts ---

struct ScriptCall {
  // Carries the callback through WebKit's untyped user data: run_script allocates the struct and
  // on_script_done frees it.
  Done<Result<std::string>> done;
};

void on_script_done(GObject* source, GAsyncResult* result, gpointer data) {
  // Owned from the first line, so the early return for a failed script frees it too.
  std::unique_ptr<ScriptCall> call(static_cast<ScriptCall*>(data));
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    // The message is copied before the error that holds it is freed.
    std::string text = error ? error->message : "the script failed";
    if (error) g_error_free(error);
    call->done(fail(CoreError::invalid(std::move(text))));
    return;
  }
  std::string json = "null";
  // A script body without a return gives undefined, which JSON lacks, so the caller gets null. For
  // example "return 1 + 1" arrives as 2, and a returned string arrives with its quotes.
  if (!jsc_value_is_undefined(value)) {
    GText text(jsc_value_to_json(value, 0));
    if (text) json = text.get();
  }
  g_object_unref(value);
  call->done(std::move(json));
}

// The payload is JSON already and is quoted once more, so the page receives a string to parse.
// Event saved with payload {"n":1} becomes __zavEmit("saved", "{\"n\":1}"). If the page has not
// defined the function yet, the guard skips the call and the event is lost, not queued.
std::string emit_script(std::string_view event, std::string_view payload_json) {
  return fmt::format("window.__zavEmit && window.__zavEmit({}, {});", json::quoted(event),
                     json::quoted(payload_json));
}

// Events are for the program's own page only.
void emit_to(Window& w, const std::string& script) {
  const char* uri = webkit_web_view_get_uri(w.view);
  if (!is_own_page(uri ? uri : "")) return;
  // No callback is given, so a script that throws in the page goes unnoticed here.
  webkit_web_view_evaluate_javascript(w.view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace

// A pull of a byte channel: answered when bytes are there (byte_channels.hpp), for the window whose
// view asked and only from the program's own origin.
bool WebApp::Impl::serve_bytes(WebKitURISchemeRequest* request, std::string_view path) {
  // False means that the path is not a byte channel and serve goes on. True means that the request
  // is dealt with, also when it was refused.
  if (!path.starts_with(kBytesPath)) return false;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const Window* from = nullptr;
  // The window is found by the view WebKit names, so pull gets the label of the window that asked,
  // whatever the path says.
  for (const auto& [label, w] : windows)
    if (w->view == view) from = w.get();
  const char* shown = view ? webkit_web_view_get_uri(view) : nullptr;
  // Two addresses must pass: that of the request and that of the page now shown in the view. A
  // missing one is checked as an empty text.
  if (!config.byte_channels || !from || !is_own_page(uri ? uri : "") || !is_own_page(shown ? shown : "")) {
    finish_not_found(request, uri ? uri : "");
    return true;
  }
  // pull may answer after this function has returned, so the request is held until then.
  g_object_ref(request);
  auto held =
      std::shared_ptr<WebKitURISchemeRequest>(request, [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  config.byte_channels->pull(from->label, path.substr(kBytesPath.size()), [held](PulledBytes pulled) {
    SchemeResponse response;
    response.status = pulled.status;
    // Without no-store a cache could answer a later pull of the same address with old bytes.
    response.headers = {{"Cache-Control", "no-store"}};
    response.body.assign(pulled.bytes.begin(), pulled.bytes.end());
    post_to_main([held = std::move(held), response = std::move(response)]() mutable {
      finish_scheme_response(held.get(), std::move(response));
    });
  });
  return true;
}

void WebApp::Impl::serve(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  // Byte channels go first, because the asset lookup below would take their path for a file name.
  if (serve_bytes(request, path ? path : "")) return;
  // An address that is not the program's own page is answered as not found, without a look at the
  // assets.
  const EmbeddedFile* file = is_own_page(uri ? uri : "") ? config.assets->find(path ? path : "") : nullptr;
  if (!file) {
    finish_not_found(request, uri ? uri : "");
    return;
  }
  // Static bytes: the stream borrows them without copying.
  GInputStream* stream = g_memory_input_stream_new_from_data(file->bytes.data(), file->bytes.size(), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, file->bytes.size());
  // WebKit wants the bare MIME type here; the charset goes in the header.
  const std::string mime(file->mime.substr(0, file->mime.find(';')));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(file->mime).c_str());
  // Sent with each file when a policy is configured; an empty one sends no header, and the page
  // then has no such limits.
  if (!config.content_policy.empty())
    soup_message_headers_append(headers, "Content-Security-Policy", config.content_policy.c_str());
  // WebKit then goes by the declared type alone, so a script stored with a wrong MIME type does
  // not run.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

void WebApp::Impl::on_message(Window& w, JSCValue* message, WebKitScriptMessageReply* reply) {
  // Made before any check, so each return below leaves the page with an answer.
  Responder responder(reply_sink(reply, jsc_value_get_context(message)));
  const std::optional<std::string> command =
      jsc_value_is_object(message) ? string_member(message, "cmd") : std::nullopt;
  if (!command) {
    responder.reject_text("invalid command request: expected an object with a text member cmd");
    return;
  }
  // The address of the page that is showing now; a page from anywhere else never reaches a command.
  const char* uri = webkit_web_view_get_uri(w.view);
  // The origin is judged before the arguments are read, so a refused page learns nothing about
  // what a command expects.
  if (!admits_commands(config.command_windows, w.label, uri ? uri : "")) {
    ZAV_LOG_WARN(kLogTarget, "window {}: command {} from {} refused", w.label, *command, uri ? uri : "");
    responder.reject_text(fmt::format("Command {} not allowed by ACL", *command));
    return;
  }
  std::optional<std::string> args = args_member(message);
  if (!args) {
    responder.reject_text(fmt::format("invalid args for command {}: expected an object", *command));
    return;
  }
  // The origin and window were checked above; a shell command must also be granted to the window.
  if (is_shell_command(*command) && !shell_command_allowed(*command, w.label, true)) {
    ZAV_LOG_WARN(kLogTarget, "window {}: shell command {} refused", w.label, *command);
    responder.reject_text(fmt::format("Command {} not allowed by ACL", *command));
    return;
  }
  // The responder moves into the request; from here on only request.responder can answer.
  CommandRequest request{w.label, *command, std::move(*args), std::move(responder)};
  if (answer_window_command(w, request, request.responder)) return;
  // True means that the handler has taken the command. It may move the responder out and answer
  // later; one left unanswered in the request rejects when the request goes out of scope.
  if (handler && handler(request)) return;
  // Had the handler answered and still returned false, this would be ignored, since the first
  // answer has emptied the sink.
  request.responder.reject_text(fmt::format("Command {} not found", request.command));
}

namespace {
struct TitleArgs {
  std::string title;
};
// An event one page sends to another window's page ("plugin:event|emit_to").
struct EmitToArgs {
  std::string target;
  std::string event;
  // Any JSON value; it is written back to text for the other page and not looked into here.
  json::Value payload;
};
}  // namespace

}  // namespace zav::webview

// A specialization has to stand in a namespace that encloses its template, so zav::webview is
// closed above and opened again below. The field names are the keys the page sends.
template <>
struct zav::json::Record<zav::webview::TitleArgs> {
  static constexpr std::string_view name = "TitleArgs";
  static auto fields() { return std::tuple{field("title", &zav::webview::TitleArgs::title)}; }
};
template <>
struct zav::json::Record<zav::webview::EmitToArgs> {
  static constexpr std::string_view name = "EmitToArgs";
  static auto fields() {
    using A = zav::webview::EmitToArgs;
    return std::tuple{field("target", &A::target), field("event", &A::event), field("payload", &A::payload)};
  }
};

namespace zav::webview {

// The window commands the bridge answers itself, for the calling window.
bool WebApp::Impl::answer_window_command(Window& w, const CommandRequest& request, Responder& responder) {
  // Each branch returns true once the command is dealt with, a rejection included. False at the
  // end leaves the responder untouched for the registered handler.
  if (request.command == "plugin:window|destroy") {
    responder.resolve("null");
    // After the reply has gone: the page's own window goes with it.
    post_to_main([this, label = w.label] {
      if (Window* gone = find(label)) gtk_widget_destroy(gone->window);
    });
    return true;
  }
  const bool open = request.command == "plugin:dialog|open";
  if (open || request.command == "plugin:dialog|save") {
    // Read before the scripted answer is used, so wrong arguments are rejected in scripted runs
    // too.
    auto options = read_file_dialog_args(request.args_json);
    if (!options) {
      responder.reject_text(
          fmt::format("invalid args for command {}: {}", request.command, options.error().message()));
      return true;
    }
    if (config.scripted_dialog_answer) {
      responder.resolve(config.scripted_dialog_answer());
      return true;
    }
    // The dialog ends after on_message has returned, so the responder moves to the heap. Sharing
    // it also makes the callback copyable, which a captured Responder would not allow. If the
    // dialog drops the callback uncalled, the last copy rejects the request.
    auto held = std::make_shared<Responder>(std::move(responder));
    show_file_dialog(GTK_WINDOW(w.window), open ? FileDialogKind::Open : FileDialogKind::Save, *options,
                     [held](std::string answer) { held->resolve(std::move(answer)); });
    return true;
  }
  if (request.command == "plugin:event|emit_to") {
    auto args = json::read<EmitToArgs>(request.args_json);
    // An event without a name is refused even when the arguments could be read.
    if (!args || args->event.empty()) {
      responder.reject_text(fmt::format("invalid args for command {}: {}", request.command,
                                        args ? "the event needs a name" : args.error().message()));
      return true;
    }
    // A window that is not open (or shows another page) gets nothing, and that is no error.
    if (Window* to = find(args->target)) emit_to(*to, emit_script(args->event, json::write(args->payload)));
    // Resolved once the script is handed over; it does not tell whether the other page has handled
    // the event.
    responder.resolve("null");
    return true;
  }
  if (request.command == "plugin:window|title") {
    // GTK returns null for a window without a title; the ?: form then gives the empty text on its
    // right.
    responder.resolve(json::quoted(gtk_window_get_title(GTK_WINDOW(w.window)) ?: ""));
    return true;
  }
  if (request.command == "plugin:window|set_title") {
    auto args = json::read<TitleArgs>(request.args_json);
    if (!args) {
      responder.reject_text(
          fmt::format("invalid args for command {}: {}", request.command, args.error().message()));
      return true;
    }
    gtk_window_set_title(GTK_WINDOW(w.window), args->title.c_str());
    responder.resolve("null");
    return true;
  }
  return false;
}

void WebApp::Impl::forget(Window* w) {
  // A copy, because erase frees the record together with its label, and the calls after it still
  // need the name.
  const std::string label = w->label;
  // The widgets are still being torn down and may emit more signals. They must be cut off before
  // erase frees the record they point to.
  detach(*w);
  windows.erase(label);  // w is gone from here on
  if (config.byte_channels) config.byte_channels->drop_window(label);
  // Called after the erase, so the callback no longer finds the window and may open one with the
  // same label.
  if (events.destroyed) events.destroyed(label);
  // Tested after the callback, so a window opened there keeps the loop running.
  if (windows.empty() && running) gtk_main_quit();
}

namespace {

WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WebApp::Impl*>(data)->automation_view();
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* impl = static_cast<WebApp::Impl*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, impl->config.automation.name.c_str());
  unsigned major = 0, minor = 0, micro = 0;
  // Parts that cannot be read stay 0: "1.4" becomes 1.4.0, and a text without a number becomes
  // 0.0.0.
  std::sscanf(impl->config.automation.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, static_cast<guint64>(major), static_cast<guint64>(minor),
                                      static_cast<guint64>(micro));
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), impl);
}

}  // namespace

WebApp::WebApp(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

WebApp::~WebApp() {
  // Destroying a window calls forget, which needs the map intact: take the windows out first.
  auto windows = std::move(impl_->windows);
  // A moved-from map is valid but need not be empty. Clearing it makes find return null for
  // callbacks that arrive during the teardown.
  impl_->windows.clear();
  for (auto& [label, w] : windows) {
    // With the handlers gone, destroying the widget does not reach forget, so no destroyed event
    // is sent from here.
    detach(*w);
    gtk_widget_destroy(w->window);
  }
}

Result<std::unique_ptr<WebApp>> WebApp::create(ShellConfig config) {
  // Checked before GTK starts, so a program without page files fails with this message even where
  // there is no display.
  if (!config.assets || config.assets->files().empty())
    return fail(CoreError::invalid("the window has no page files to show"));
  // gtk_init would end the process when the display cannot be opened; this form returns false and
  // lets the caller report it.
  if (!gtk_init_check(nullptr, nullptr))
    return fail(CoreError::invalid("cannot open a display (is DISPLAY set?)"));
  // The thread that calls create is recorded as the main one, so run and the window methods belong
  // on it too.
  detail::g_main_thread.store(std::this_thread::get_id());

  auto impl = std::make_unique<Impl>();
  // The argument is empty from here on; use impl->config below.
  impl->config = std::move(config);
  // GRef has no assignment, so the new reference is stored directly. The holder is still empty,
  // and nothing is lost.
  impl->context.ptr = webkit_web_context_new();
  WebKitWebContext* ctx = impl->context.ptr;
  // The scheme must be known before the first view loads a page. The Impl address stays valid when
  // the unique_ptr moves into the WebApp.
  webkit_web_context_register_uri_scheme(ctx, std::string(kPageScheme).c_str(), on_scheme_request, impl.get(),
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(ctx);
  // Secure like https (module scripts, crypto), and its own origin for fetches of the page's files.
  webkit_security_manager_register_uri_scheme_as_secure(security, std::string(kPageScheme).c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(kPageScheme).c_str());
  if (impl->config.automation.enabled) {
    webkit_web_context_set_automation_allowed(ctx, TRUE);
    g_signal_connect(ctx, "automation-started", G_CALLBACK(on_automation_started), impl.get());
  }
  return std::unique_ptr<WebApp>(new WebApp(std::move(impl)));
}

// The parameter hides the member of the same name: config is this window's, this->config is the
// shell's.
Window* WebApp::Impl::make_window(const WindowConfig& config) {
  auto w = std::make_unique<Window>();
  w->app = this;
  w->label = config.label;

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  w->content = content;
  // Connected before the handler is registered, so no message can arrive without a listener. The
  // part after :: must equal the registered name.
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandlerName).c_str(),
                   G_CALLBACK(on_script_message), w.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  // The page renders by the label of its window (the editor's page is the main window's page).
  const std::string label_script = fmt::format("window.__zavWindowLabel = {};", json::quoted(config.label));
  // Injected at document start, so the label is set before the page's own scripts run. Frames
  // inside the page do not get it.
  WebKitUserScript* label =
      webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, label);
  webkit_user_script_unref(label);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, this->config.page_console_to_stdout);
  if (!this->config.user_agent.empty())
    webkit_settings_set_user_agent(settings, this->config.user_agent.c_str());

  // A later window shares the first one's page process (both show only the program's own page):
  // no new process to start, so the second window's page is up sooner. It takes the first view's
  // automation setting with it.
  WebKitWebView* related = windows.empty() ? nullptr : windows.begin()->second->view;
  // A related view also takes over the first view's web context, which is why only the other
  // branch passes one.
  w->view = WEBKIT_WEB_VIEW(
      related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                             "settings", settings, nullptr)
              : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.ptr, "user-content-manager",
                             content, "settings", settings, "is-controlled-by-automation",
                             this->config.automation.enabled ? TRUE : FALSE, nullptr));
  // The view holds both objects by now, so the creating references go; w->content stays usable as
  // long as the view lives.
  g_object_unref(content);
  g_object_unref(settings);
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w.get());
  g_signal_connect(w->view, "create", G_CALLBACK(on_create), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w.get());
  if (this->config.automation.enabled) g_signal_connect(w->view, "close", G_CALLBACK(on_view_close), w.get());
  // This callback is not bound to the Window and detach does not remove it. It looks the label up
  // instead, so a drag reported after the window has gone is dropped.
  watch_file_drags(GTK_WIDGET(w->view), [this, label = config.label](const FileDrag& drag) {
    if (find(label) && events.file_drag) events.file_drag(label, drag);
  });

  w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(w->window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(w->window), config.width, config.height);
  if (config.min_width > 0 || config.min_height > 0)
    gtk_widget_set_size_request(w->window, config.min_width, config.min_height);
  // The view starts with a floating reference, which the container takes; from here the window
  // owns it.
  gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
  g_signal_connect(w->window, "delete-event", G_CALLBACK(on_delete_event), w.get());
  g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w.get());

  const std::string url = page_url(config.page);
  webkit_web_view_load_uri(w->view, url.c_str());
  gtk_widget_show_all(w->window);
  // Taken before the move, which leaves w null. The object itself stays where it is.
  Window* made = w.get();
  // The label must be new: emplace keeps an existing entry and would free this Window while its
  // widgets still point to it. open_window checks for that.
  windows.emplace(config.label, std::move(w));
  return made;
}

// A session's view: the main window's the first time, then a window of its own.
WebKitWebView* WebApp::Impl::automation_view() {
  if (!automation_gave_main) {
    // Set even when no main window is open, so one opened later is not handed to a session.
    automation_gave_main = true;
    if (Window* main = find("main")) return main->view;
  }
  WindowConfig window;
  // Counts up from automation-1 and does not go back when such a window closes, so a label is not
  // used twice.
  window.label = fmt::format("automation-{}", ++automation_windows);
  window.title = window.label;
  return make_window(window)->view;
}

Status WebApp::open_window(const WindowConfig& config) {
  if (config.label.empty()) return fail(CoreError::invalid("a window needs a label"));
  if (impl_->find(config.label))
    return fail(CoreError::invalid(fmt::format("window {} is open already", config.label)));
  impl_->make_window(config);
  return {};
}

void WebApp::close_window(std::string_view label) {
  // Destroys without asking close_requested; forget has run by the time this returns.
  if (Window* w = impl_->find(label)) gtk_widget_destroy(w->window);
}

void WebApp::request_close(std::string_view label) {
  // Takes the same way as the close button, so on_delete_event can keep the window open.
  if (Window* w = impl_->find(label)) gtk_window_close(GTK_WINDOW(w->window));
}

void WebApp::focus_window(std::string_view label) {
  if (Window* w = impl_->find(label)) gtk_window_present(GTK_WINDOW(w->window));
}

void WebApp::set_window_title(std::string_view label, std::string_view title) {
  if (Window* w = impl_->find(label)) gtk_window_set_title(GTK_WINDOW(w->window), std::string(title).c_str());
}

std::string WebApp::window_title(std::string_view label) const {
  Window* w = impl_->find(label);
  const char* title = w ? gtk_window_get_title(GTK_WINDOW(w->window)) : nullptr;
  return title ? title : "";
}

void WebApp::register_scheme(const std::string& scheme, SchemeHandler handler) {
  auto [it, added] = impl_->schemes.insert_or_assign(scheme, std::move(handler));
  if (!added) return;  // WebKit keeps calling the first registration, which now reads the new handler
  webkit_web_context_register_uri_scheme(impl_->context.ptr, scheme.c_str(), on_registered_scheme_request,
                                         &it->second, nullptr);
}

bool WebApp::has_window(std::string_view label) const {
  return impl_->find(label) != nullptr;
}

std::string WebApp::page_uri(std::string_view label) const {
  Window* w = impl_->find(label);
  const char* uri = w ? webkit_web_view_get_uri(w->view) : nullptr;
  return uri ? uri : "";
}

void WebApp::set_command_handler(CommandHandler handler) {
  // Until this is set, commands that the bridge does not answer itself are rejected as not found.
  impl_->handler = std::move(handler);
}

void WebApp::set_window_events(WindowEvents events) {
  // Replaces the whole set: a callback left empty in the new one is switched off, not kept from
  // before.
  impl_->events = std::move(events);
}

void WebApp::run_script(std::string_view label, std::string_view body, Done<Result<std::string>> done) {
  Window* w = impl_->find(label);
  if (!w) {
    // An unknown window is reported before this function returns, while a script's result comes
    // later from the main loop. Callers must cope with both.
    done(fail(CoreError::not_found(fmt::format("window {}", label))));
    return;
  }
  const std::string text(body);
  // The text runs as the body of an async function, so it needs a return to give a value, and a
  // promise it returns is awaited.
  webkit_web_view_call_async_javascript_function(w->view, text.c_str(), -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_script_done, new ScriptCall{std::move(done)});
}

int WebApp::run() {
  // Without a window no closing could end the loop, so it is not entered.
  if (impl_->windows.empty()) return impl_->exit_code;
  impl_->running = true;
  // Returns after quit or when forget removes the last window; in the second case exit_code keeps
  // its value, 0 unless quit has changed it.
  gtk_main();
  impl_->running = false;
  return impl_->exit_code;
}

void WebApp::quit(int exit_code) {
  // The code is written inside the task, so exit_code is touched on the main thread alone and quit
  // needs no lock.
  post_to_main([impl = impl_.get(), exit_code] {
    impl->exit_code = exit_code;
    if (impl->running) gtk_main_quit();
  });
}

void WebApp::emit(std::string label, std::string event, std::string payload_json) {
  // The script text is built on the calling thread, but the window is looked up in the task: if it
  // has closed by then, the event is dropped.
  post_to_main([impl = impl_.get(), label = std::move(label), script = emit_script(event, payload_json)] {
    if (Window* w = impl->find(label)) emit_to(*w, script);
  });
}

void WebApp::emit_all(std::string event, std::string payload_json) {
  post_to_main([impl = impl_.get(), script = emit_script(event, payload_json)] {
    // emit_to only starts a script and does not wait for it, so the map does not change during the
    // loop.
    for (const auto& [label, w] : impl->windows)
      emit_to(*w, script);
  });
}

}  // namespace zav::webview
