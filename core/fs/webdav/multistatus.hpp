// The WebDAV listing reply: the PROPFIND request body, the reading of a multistatus document into
// responses, and the turning of one response into an Entry. Pure functions over bytes (no I/O, any
// thread), so that bad replies can be fed to them directly.
//
// Reading is forgiving by design: names match by local name without regard to case (D:HREF,
// lp1:getcontentlength and unprefixed names alike), a size or date that does not read leaves 0 or
// none, propstat statuses are not looked at, and at the first XML fault the responses completed
// before it are the answer (an empty or non-XML body gives none).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/fs/entry.hpp"

namespace zav::webdav {

// What a listing asks for: the kind, the length and the modification time of each resource.
inline constexpr std::string_view kPropfindBody =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:getcontentlength/><d:getlastmodified/>"
    "</d:prop></d:propfind>";

// One `response` element of a multistatus reply.
struct DavResponse {
  std::optional<std::int64_t> modified;  // none without a readable getlastmodified
  std::string href;                      // trimmed; empty without one
  std::uint64_t size = 0;                // 0 without a readable getcontentlength
  bool is_collection = false;            // a `collection` element appeared inside it
  bool operator==(const DavResponse&) const = default;
};

// The complete responses of the document, in document order.
std::vector<DavResponse> parse_multistatus(std::string_view text);

// The server's path of a response: scheme and authority dropped from a full URL, percent-decoded,
// read as UTF-8 (invalid sequences become U+FFFD), trailing "/" removed except for "/" itself.
std::string dav_href_path(std::string_view href);

// The entry of a response: name and path from the href, "dir" for a collection (size 0) else
// "file", hidden when the name begins with ".".
Entry dav_entry(const DavResponse& response);

// Whether a listed href names an entry that can be kept: every segment of its path, decoded, is a
// usable name (not "", "." or "..", no "/" or NUL inside it, as an encoded %2F or %00 would give).
bool dav_href_is_safe(std::string_view href);

// The entries of a depth-1 PROPFIND of `folder`: the folder's own response left out (a file
// answering for itself: CoreError::Path "{} is not a folder"), only the folder's direct children
// kept (an href elsewhere is skipped, so no operation on a listed entry reaches outside the
// folder), unsafe hrefs skipped.
Result<std::vector<Entry>> dav_listing(std::string_view folder, const std::vector<DavResponse>& responses);

}  // namespace zav::webdav
