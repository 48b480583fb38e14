// The paths of a text/uri-list as files dragged in from other programs offer it: GLib's reading of
// the list, local file URIs only. Pure function over the text, any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zav::webview {

// The local paths of a text/uri-list (RFC 2483: one URI a line, "#" comments), in order: file://
// URIs without a host or on "localhost", percent-decoded, and only those that are valid UTF-8.
std::vector<std::string> paths_from_uri_list(std::string_view text);

}  // namespace zav::webview
