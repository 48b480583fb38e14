// The answer to one media preview request, shared by the loopback media server and the "zavmedia"
// scheme. A media key is the percent-encoded text of a session id, "|" and a path (an empty id: this
// computer, whose paths must be absolute). The file's type must be a previewable one; its size comes
// from `stat` (remembered for under 30 s in SizeCache), its bytes from the backend's ranged
// `preview`, so a remote picture or a seek in a video never downloads the whole file.
// Every failure is an error response (status, plain text), never an error value.
// Responses are allowed only to the program's own page origin; SVG is sandboxed (no script).
// Threads: any worker of the runtime; many at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/async/task.hpp"
#include "core/fs/local/fd_stream.hpp"
#include "desktop/app/app.hpp"
#include "desktop/shared_states.hpp"

namespace zav::desktop {

// A range of a file of this computer, opened and left for the caller to send straight from the
// file (no copy through our memory); `length` bytes were there when it was opened.
using MediaFileRange = local::OpenedRange;

struct MediaResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // lower-case names, in order
  std::string body;
  std::optional<MediaFileRange> file;  // in place of `body`, only when asked for
};

// status with a plain-text message body.
MediaResponse media_error_response(int status, std::string_view message);

// The file the key names, whole or the range the Range value asks for. With `open_local`, the bytes
// of a file of this computer come as an open `file` range rather than in `body`.
Task<MediaResponse> media_response(App app, std::string raw_key, std::optional<std::string> range,
                                   bool open_local = false);

// The size cache's rules, apart so they can be checked with a chosen clock: a size is used while its
// age is at most 29 whole seconds; a map of more than 500 entries is emptied before an insertion.
std::optional<std::uint64_t> cached_size(SizeCache& cache, const std::string& key,
                                         std::chrono::steady_clock::time_point now);
void remember_size(SizeCache& cache, const std::string& key, std::uint64_t size,
                   std::chrono::steady_clock::time_point now);

}  // namespace zav::desktop
