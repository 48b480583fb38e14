// What closing a window does. A close request of the main window while the editor window is open is
// held back: the editor comes to the front and its page receives "app-quit-requested" (payload null),
// settles its unsaved files with the user and then calls quit_app. A close request of the editor
// window is held back the same way with "window-close-requested": its page settles its files and
// destroys its window. When the editor page cannot take the event (its page is gone, or it has not
// run the delivery within 3 s), the close goes ahead.
// Once the main window is destroyed the engine is stopped (when AppState exists) and the editor
// window, if any, is destroyed without asking its page. Events of other windows are ignored.
// Main thread only.
#pragma once

#include <chrono>
#include <string_view>

#include "desktop/app/app.hpp"

namespace zav::desktop {

inline constexpr std::chrono::seconds kEditorAnswerTime{3};

// true: the close is held back.
bool on_close_requested(const App& app, std::string_view label);
void on_main_destroyed(const App& app, std::string_view label);

}  // namespace zav::desktop
