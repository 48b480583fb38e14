// Files dragged onto the main window from outside the program, as the page hears of them: the
// window layer's reports (platform/webview/file_drop.hpp) become the "file-drag" event of the main
// window, {kind: "enter" | "over" | "drop" | "leave", paths, x, y} with the position in physical
// pixels of the view. Other windows' drags are ignored. Main thread only.
#pragma once

#include <string_view>

#include "core/json/json.hpp"
#include "desktop/app/app.hpp"
#include "platform/webview/file_drop.hpp"

namespace zav::desktop {

inline constexpr std::string_view kFileDragEvent = "file-drag";

void on_file_drag(const App& app, std::string_view label, const webview::FileDrag& drag);

}  // namespace zav::desktop

template <>
struct zav::json::Enum<zav::webview::FileDragKind> {
  static constexpr std::string_view name = "FileDragKind";
  static constexpr EnumText<zav::webview::FileDragKind> values[] = {
      {zav::webview::FileDragKind::Enter, "enter"},
      {zav::webview::FileDragKind::Over, "over"},
      {zav::webview::FileDragKind::Drop, "drop"},
      {zav::webview::FileDragKind::Leave, "leave"}};
};
template <>
struct zav::json::Record<zav::webview::FileDrag> {
  static constexpr std::string_view name = "FileDrag";
  static auto fields() {
    using D = zav::webview::FileDrag;
    return std::tuple{field("kind", &D::kind), field("paths", &D::paths), field("x", &D::x),
                      field("y", &D::y)};
  }
};
