/*
 * Turns a media key and an optional Range value into one finished response. The key is decoded and
 * split, the type checked by extension, the backend chosen, the size taken from the cache or stat,
 * the range fitted to that size, and only then are bytes read or a file opened. A step that fails
 * answers at once, so later steps can rely on what earlier ones settled. Concurrent requests share
 * the size cache and the session map, each used under its own lock.
 */
#include "desktop/media/media_response.hpp"

#include <fcntl.h>

#include <algorithm>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>

#include "core/async/blocking.hpp"

#include "core/fs/local/local_fs.hpp"
#include "core/log/logger.hpp"
#include "core/net/uri_encode.hpp"
#include "core/paths.hpp"
#include "core/redact.hpp"
#include "core/text/utf8.hpp"
#include "desktop/app_state.hpp"
#include "desktop/media/media_types.hpp"
#include "platform/webview/page_origin.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::media";
constexpr std::size_t kSizeCacheMax = 500;
constexpr auto kSizeCacheAge = std::chrono::seconds(29);

// Built on the first call and shared afterwards; the language makes that first initialisation safe
// across threads.
const std::string& allowed_origin() {
  static const std::string origin(webview::kPageOrigin);
  return origin;
}

// A failed request: logged at debug level, then answered.
MediaResponse refuse(int status, std::string message) {
  ZAV_LOG_DEBUG(kLogTarget, "media preview: {}", message);
  return media_error_response(status, message);
}

// Backend error text passes through here first because refuse puts its message in both the log and
// the response body.
std::string shown(const CoreError& e) {
  return redact_text(error_display(e));
}

// The backend of a session, none when the session is not open. Never reconnects.
Task<RemoteFsPtr> session_fs(const App& app, std::string_view id) {
  auto state = app.try_state<AppState>();
  if (!state || !state->sessions) co_return nullptr;
  // The lock lasts until this coroutine returns, so the backend pointer is read under it while the
  // slower stat and preview calls run without it. A failed wait counts as not open, which the
  // caller answers with 410.
  auto locked = co_await state->sessions->mutex.lock(asio::as_tuple(asio::use_awaitable));
  if (std::get<0>(locked)) co_return nullptr;
  auto it = state->sessions->map.find(id);
  co_return it == state->sessions->map.end() ? nullptr : it->second.fs;
}

// The range of a file of this computer, opened on the blocking pool and cut to what the file holds
// past the offset now. The kernel is asked to read it ahead, so that sending it seldom waits for
// the disk.
Task<Result<MediaFileRange>> open_local_range(std::string path, std::uint64_t offset, std::uint64_t length) {
  // Capturing by reference works because the parameters live in this coroutine's frame, which
  // stays suspended until the blocking call is done.
  auto opening = [&]() -> Result<MediaFileRange> {
    ZAV_TRY(MediaFileRange range, local::open_range_now(path, offset, std::min(length, kPreviewLimit)));
    // Only a hint to the kernel, so its result is ignored: a failed read-ahead costs speed, not
    // correctness.
    if (range.length > 0) (void)::readahead(range.file.fd(), static_cast<off_t>(offset), range.length);
    return range;
  };
  co_return co_await run_blocking(opening);
}

}  // namespace

MediaResponse media_error_response(int status, std::string_view message) {
  MediaResponse r;
  r.status = status;
  r.headers = {{"content-type", "text/plain; charset=utf-8"},
               {"access-control-allow-origin", allowed_origin()}};
  r.body = std::string(message);
  return r;
}

std::optional<std::uint64_t> cached_size(SizeCache& cache, const std::string& key,
                                         std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(cache.mutex);
  auto it = cache.sizes.find(key);
  if (it == cache.sizes.end()) return std::nullopt;
  // The cast drops fractions: an entry 29.9 s old counts as 29 and is still used, one of 30.0 s is
  // not.
  if (std::chrono::duration_cast<std::chrono::seconds>(now - it->second.stored) > kSizeCacheAge)
    return std::nullopt;
  return it->second.size;
}

void remember_size(SizeCache& cache, const std::string& key, std::uint64_t size,
                   std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(cache.mutex);
  // The test precedes the insertion, so the map can reach 501 entries; the next call empties it
  // and leaves one, even when its key was already present.
  if (cache.sizes.size() > kSizeCacheMax) cache.sizes.clear();
  cache.sizes.insert_or_assign(key, SizeCache::Entry{size, now});
}

Task<MediaResponse> media_response(App app, std::string raw_key, std::optional<std::string> range,
                                   bool open_local) {
  const std::string key = percent_decode(raw_key);
  if (!text::is_valid_utf8(key)) co_return refuse(400, "bad address");
  // Splitting follows decoding and uses the first bar, so a path may contain more:
  // "s1%7C/a%7Cb.png" gives session "s1" and path "/a|b.png".
  const auto bar = key.find('|');
  if (bar == std::string::npos) co_return refuse(400, "bad address");
  const std::string session = key.substr(0, bar);
  std::string path = key.substr(bar + 1);
  const auto mime = mime_for_extension(path);
  if (!mime) co_return refuse(415, "not a previewable file");

  RemoteFsPtr fs;
  if (session.empty()) {
    // A relative path would be read from wherever the program was started.
    if (!path.starts_with('/')) co_return refuse(400, "bad address");
    fs = LocalFs::make();
  } else {
    // Looked up even when the size is cached, so a closed session gets 410 rather than an answer
    // begun from a remembered size.
    fs = co_await session_fs(app, session);
    if (!fs) co_return refuse(410, "this session is no longer connected");
    auto normal = normalize_remote_path(path);
    if (!normal) co_return refuse(400, shown(normal.error()));
    path = std::move(*normal);
  }

  auto cache = app.try_state<SizeCache>();
  std::optional<std::uint64_t> size;
  // The cache key is the decoded key, session included, not the normalized path: equal paths in
  // two sessions never share a size.
  if (cache) size = cached_size(*cache, key, std::chrono::steady_clock::now());
  if (!size) {
    // Two layers: an error from the backend gives 502, a successful stat that found nothing gives
    // 404.
    auto found = co_await fs->stat(path);
    if (!found) co_return refuse(502, shown(found.error()));
    if (!*found) co_return refuse(404, "file not found");
    size = (*found)->size;
    if (cache) remember_size(*cache, key, *size, std::chrono::steady_clock::now());
  }

  // The last position is inclusive: 1000 bytes give 0 to 999. An empty file is special-cased
  // because 0 - 1 would wrap.
  ByteRange want{0, *size == 0 ? 0 : *size - 1};
  const bool partial = range.has_value();
  if (partial) {
    auto r = parse_range(*range, *size);
    if (!r) {
      MediaResponse out;
      out.status = 416;
      out.headers = {{"content-range", fmt::format("bytes */{}", *size)},
                     {"access-control-allow-origin", allowed_origin()}};
      co_return out;
    }
    want = *r;
  } else if (*size > kMediaWholeLimit) {
    co_return refuse(413, "file is too large to preview whole");
  }

  MediaResponse out;
  std::uint64_t count = 0;
  if (*size > 0 && open_local && session.empty()) {
    auto opened = co_await open_local_range(path, want.start, want.last - want.start + 1);
    if (!opened) co_return refuse(502, shown(opened.error()));
    count = opened->length;
    out.file = std::move(*opened);
  } else if (*size > 0) {
    auto bytes = co_await fs->preview(path, want.start, want.last - want.start + 1);
    if (!bytes) co_return refuse(502, shown(bytes.error()));
    out.body.assign(bytes->begin(), bytes->end());
    count = out.body.size();
  }
  out.status = partial ? 206 : 200;
  out.headers = {{"content-type", std::string(*mime)},
                 {"accept-ranges", "bytes"},
                 {"content-length", std::to_string(count)},
                 {"cache-control", "no-store"},
                 {"access-control-allow-origin", allowed_origin()}};
  if (needs_sandbox(*mime)) out.headers.emplace_back("content-security-policy", "sandbox");
  if (partial) {
    // Computed from the bytes obtained, not those requested: asking for 0-999 and getting 600
    // reports 0-599. The zero case keeps the subtraction from wrapping.
    const std::uint64_t end = count == 0 ? want.start : want.start + count - 1;
    out.headers.emplace_back("content-range", fmt::format("bytes {}-{}/{}", want.start, end, *size));
  }
  co_return out;
}

}  // namespace zav::desktop
