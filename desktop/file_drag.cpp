/*
 * Forwards file drags on the main window to its page as JSON; a failed send is logged and goes no
 * further.
 */
#include "desktop/file_drag.hpp"

#include "core/log/logger.hpp"
#include "desktop/app_config.hpp"

namespace zav::desktop {

void on_file_drag(const App& app, std::string_view label, const webview::FileDrag& drag) {
  if (label != kMainWindow) return;
  if (auto sent = app.emit_to(label, kFileDragEvent, json::write(drag)); !sent)
    ZAV_LOG_WARN("zav_courier_lib", "file drag not sent: {}", sent.error().message());
}

}  // namespace zav::desktop
