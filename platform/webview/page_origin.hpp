// The program's own page origin and who may call commands. The page is served from the custom
// scheme "zav" on the host "localhost" (origin "zav://localhost"); nothing else is the program's
// page. Pure functions, safe on any thread.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace zav::webview {

inline constexpr std::string_view kPageScheme = "zav";
inline constexpr std::string_view kPageHost = "localhost";
inline constexpr std::string_view kPageOrigin = "zav://localhost";

// The address of a file of the page: "index.html" → "zav://localhost/index.html".
std::string page_url(std::string_view path);

// True when uri is a page of the program's own origin: scheme "zav", host "localhost", no user,
// no port. Anything that does not parse as an absolute URI is not.
bool is_own_page(std::string_view uri);

// Whether a page may reach the command bridge: it must be one of the program's own pages, shown in
// a window whose label is one of command_windows.
bool admits_commands(std::span<const std::string> command_windows, std::string_view window_label,
                     std::string_view page_uri);

}  // namespace zav::webview
