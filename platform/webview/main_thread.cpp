#include "platform/webview/main_thread.hpp"

#include <glib.h>

#include <atomic>
#include <thread>

namespace zav::webview {

namespace detail {
// Set by WebApp when it takes the calling thread as the main thread.
std::atomic<std::thread::id> g_main_thread{};
}  // namespace detail

namespace {

gboolean run_once(gpointer data) {
  (*static_cast<std::move_only_function<void()>*>(data))();
  return G_SOURCE_REMOVE;
}

void destroy(gpointer data) {
  delete static_cast<std::move_only_function<void()>*>(data);
}

}  // namespace

void post_to_main(std::move_only_function<void()> fn) {
  // The default main context is the one gtk_main iterates; g_idle_add_full is safe from any thread.
  g_idle_add_full(G_PRIORITY_DEFAULT, run_once, new std::move_only_function<void()>(std::move(fn)), destroy);
}

bool on_main_thread() {
  return detail::g_main_thread.load() == std::this_thread::get_id();
}

}  // namespace zav::webview
