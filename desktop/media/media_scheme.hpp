// The "zavmedia" scheme: the same media answers as the loopback server (media_response.hpp) for the
// program's own web view, without a port or token ("zavmedia:///{key}"; only the program's page can
// load it, since its windows never navigate elsewhere).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app/app.hpp"
#include "platform/webview/web_app.hpp"

namespace zav::desktop {

// The handler registered for the scheme: each request is answered by a task on a worker `executor`
// hands out.
webview::SchemeHandler zavmedia_handler(App app, std::function<asio::any_io_executor()> executor);

// The raw media key of a scheme address: its path without the query, leading "/" dropped, still
// percent-encoded ("zavmedia:///%7Cclip.mp4?x" → "%7Cclip.mp4").
std::string zavmedia_key(std::string_view uri);

// A Range header the media answer may use: visible ASCII and tabs only.
std::optional<std::string> usable_range(std::optional<std::string> range);

}  // namespace zav::desktop
