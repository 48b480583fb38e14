// The program's desktop-shell configuration, built once at start on a thread of its own: the
// product's name, version and identifier, the one window made at start ("main", 1280 × 820, at
// least 900 × 600, titled "ZAV Courier"), the page's files and the content policy of every page
// response. The allowed shell commands are platform/webview/permissions.hpp's table.
//
// The policy: the page's own files for scripts (plus the hashes of inline scripts, in script-src
// only: a hash in style-src would silently turn its 'unsafe-inline' off), inline styles, images and
// media from its files, data: (images), the "zavmedia" scheme and the loopback media server; no
// network connection but the command channel.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "platform/webview/web_app.hpp"

namespace zav::desktop {

inline constexpr std::string_view kIdentifier = "com.zavcourier.desktop";
inline constexpr std::string_view kMainWindow = "main";
inline constexpr std::string_view kEditorWindow = "editor";
inline constexpr std::string_view kMediaScheme = "zavmedia";

struct AppContext {
  webview::ShellConfig shell;
  webview::WindowConfig main_window;
};

// script_hashes: "'sha256-…'" sources of the page's inline scripts.
std::string content_policy(std::span<const std::string> script_hashes);

// automation: the test-only switch (allowed only in builds with the test option). With it, and
// ZAV_TEST_DIALOG_ANSWERS naming a file, each file dialog answers the file's first line (a JSON
// answer, which it removes) instead of showing the chooser.
AppContext build_context(const webview::EmbeddedAssets& assets, bool automation);

}  // namespace zav::desktop
