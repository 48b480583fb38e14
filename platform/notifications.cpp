/*
 * Shows each notice through libnotify, using one notifier that the whole process shares and that
 * is made on first use.
 */
#include "platform/notifications.hpp"

#include <libnotify/notify.h>

#include <mutex>
#include <string>

namespace zav::platform {
namespace {

class LibnotifyNotifier final : public Notifier {
 public:
  Status show(std::string_view title, std::string_view body) override {
    // libnotify must be initialised before a notice is shown; concurrent first callers wait here
    // until that is done.
    std::call_once(init_, [] { notify_init("ZAV Courier"); });
    // The C interface needs NUL-terminated text, which a string_view does not promise.
    std::string t(title), b(body);
    NotifyNotification* n = notify_notification_new(t.c_str(), b.c_str(), nullptr);
    GError* error = nullptr;
    gboolean shown = notify_notification_show(n, &error);
    g_object_unref(n);
    if (shown) return {};
    std::string text = error ? error->message : "the notification service refused the notice";
    if (error) g_error_free(error);
    return fail(CoreError::io_error({IoKind::Other, std::move(text)}));
  }

 private:
  std::once_flag init_;
};

}  // namespace

std::shared_ptr<Notifier> system_notifier() {
  static auto notifier = std::make_shared<LibnotifyNotifier>();
  return notifier;
}

}  // namespace zav::platform
