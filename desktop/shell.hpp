// The application shell: the command table, the runtime for task commands and the main window
// showing the embedded page. run_shell owns them all and returns the program's exit code.
#pragma once

#include <string_view>

namespace zav::desktop {

struct ShellOptions {
  // Check that the page's round trip works, then exit: 0 when the page shows the answer of
  // app_info with this program's version, 1 otherwise (also after 60 s without an outcome).
  bool self_check = false;
};

// The Content-Security-Policy of every page response: the page's own files only, no frames,
// no plug-ins, no inline scripts.
inline constexpr std::string_view kContentPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; object-src 'none'; frame-src 'none'; "
    "base-uri 'none'; form-action 'none'";

int run_shell(const ShellOptions& options);

}  // namespace zav::desktop
