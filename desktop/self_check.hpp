// The start-up self-check: does the page, once loaded, show what app_info answered? It asks the
// page through a script (the page's own elements), so it sees what a user would see.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace zav::desktop {

// The body of an async script function that waits (up to 30 s) for the page to leave its loading
// state and answers "ready <version shown>", "failed <error shown>" or "timeout <state>".
std::string_view self_check_script();

// How long ago the process started (1/100 s resolution on Linux), for the start-up figure.
std::chrono::milliseconds process_age();

// The script's answer (as JSON text) is the one a working round trip gives for this version.
bool self_check_passed(std::string_view script_result_json);

}  // namespace zav::desktop
