/*
 * Turns a WebDAV listing reply into entries in two stages. The XML events are first gathered into
 * one response record at a time, which is kept when its end tag arrives; then each record becomes
 * an entry and is filtered against the listed folder. Comparisons with the folder use the decoded
 * path, while the name check goes back to the raw href, because decoding hides which slashes were
 * encoded. An unsuitable child is skipped with the rest kept, but a file answering for itself
 * fails the whole listing.
 */
#include "core/fs/webdav/multistatus.hpp"

#include <fmt/format.h>

#include <charconv>

#include "core/fs/tree_limits.hpp"
#include "core/log/logger.hpp"
#include "core/net/http_date.hpp"
#include "core/net/uri_encode.hpp"
#include "core/net/xml_events.hpp"
#include "core/paths.hpp"
#include "core/text/unicode.hpp"
#include "core/text/utf8_lossy.hpp"

namespace zav::webdav {
namespace {

using text::trim_unicode_space;
using text::unicode_lower;
using text::utf8_lossy;

constexpr std::string_view kLog = "zav_core::webdav";

std::string_view without_trailing_slashes(std::string_view path) {
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  return path;
}

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The whole trimmed text must be a number that fits: "+12" gives 12, while "12 kB", "-5" and an
// overflowing value give 0.
std::uint64_t read_length(std::string_view text) {
  text = trim_unicode_space(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t value = 0;
  const auto* end = text.data() + text.size();
  const auto r = std::from_chars(text.data(), end, value);
  if (text.empty() || r.ec != std::errc() || r.ptr != end) return 0;
  return value;
}

// The href's path before decoding: scheme and authority of a full URL dropped.
std::string_view href_raw_path(std::string_view href) {
  const std::size_t scheme = href.find("://");
  if (scheme == std::string_view::npos) return href;
  const std::string_view rest = href.substr(scheme + 3);
  const std::size_t slash = rest.find('/');
  return slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
}

}  // namespace

std::vector<DavResponse> parse_multistatus(std::string_view text) {
  std::vector<DavResponse> out;
  std::optional<DavResponse> current;
  std::string buffer;
  // Name of the latest start tag. An href is taken only if no other element started inside it.
  std::string last_start;
  read_xml_events(text, [&](const XmlEvent& e) {
    const XmlEvent* event = &e;
    switch (event->kind) {
      case XmlEventKind::Start: {
        std::string name = unicode_lower(xml_local_name(event->name));
        // A response that starts before the previous one ended replaces it, and the unfinished one
        // is lost.
        if (name == "response") current = DavResponse{};
        if (name == "collection" && current) current->is_collection = true;
        last_start = std::move(name);
        buffer.clear();
        break;
      }
      case XmlEventKind::Empty:
        if (current && ascii_iequal(xml_local_name(event->name), "collection")) current->is_collection = true;
        break;
      case XmlEventKind::Text:
        // Appended, not assigned: an empty element does not clear the buffer, so the text on both
        // sides of it is joined.
        buffer.append(event->text);
        break;
      case XmlEventKind::End: {
        // Property values outside a response have nowhere to go and are dropped.
        if (current) {
          const std::string name = unicode_lower(xml_local_name(event->name));
          if (name == "href" && last_start == "href") {
            current->href = std::string(trim_unicode_space(buffer));
          } else if (name == "getcontentlength") {
            current->size = read_length(buffer);
          } else if (name == "getlastmodified") {
            current->modified = parse_http_date(buffer);
          } else if (name == "response") {
            out.push_back(std::move(*current));
            current.reset();
          }
        }
        buffer.clear();
        break;
      }
    }
  });
  return out;
}

std::string dav_href_path(std::string_view href) {
  // The host is cut off before decoding, so an encoded "://" inside a path is not taken for a
  // scheme.
  std::string path = utf8_lossy(percent_decode(href_raw_path(href)));
  if (path.size() > 1)
    while (!path.empty() && path.back() == '/')
      path.pop_back();
  return path;
}

Entry dav_entry(const DavResponse& response) {
  Entry e;
  e.path = dav_href_path(response.href);
  e.name = file_name_of(e.path);
  e.kind = response.is_collection ? EntryKind::Dir : EntryKind::File;
  // A length the server reports for a collection is ignored.
  e.size = response.is_collection ? 0 : response.size;
  e.modified = response.modified;
  e.hidden = !e.name.empty() && e.name.front() == '.';
  make_name_text(e);
  return e;
}

bool dav_href_is_safe(std::string_view href) {
  std::string_view raw = href_raw_path(href);
  while (!raw.empty() && raw.back() == '/')
    raw.remove_suffix(1);
  while (!raw.empty() && raw.front() == '/')
    raw.remove_prefix(1);
  // The root itself has no name to check and is refused.
  if (raw.empty()) return false;
  std::size_t pos = 0;
  for (;;) {
    // For the last segment find gives npos, which min turns into the end of the text.
    const std::size_t end = std::min(raw.find('/', pos), raw.size());
    // Split first, decode second: "a%2Fb" stays one segment, decodes to "a/b" and is refused.
    // Decoding first would make it look like two ordinary names.
    const std::string segment = percent_decode(raw.substr(pos, end - pos));
    if (!check_entry_name(segment)) return false;
    if (end == raw.size()) return true;
    pos = end + 1;
  }
}

Result<std::vector<Entry>> dav_listing(std::string_view folder, const std::vector<DavResponse>& responses) {
  // Both sides of the comparison below are stripped, so "/docs/" matches "/docs", and the root
  // matches as "".
  const std::string_view listed = without_trailing_slashes(folder);
  std::vector<Entry> out;
  out.reserve(responses.size());
  for (const DavResponse& r : responses) {
    Entry e = dav_entry(r);
    if (without_trailing_slashes(e.path) == listed) {
      // A file answers PROPFIND with itself alone: that is no empty folder.
      if (!r.is_collection) return fail(CoreError::path(fmt::format("{} is not a folder", folder)));
      continue;
    }
    if (e.name.empty()) continue;
    // Only a direct child is kept: an href elsewhere would have a deletion reach outside the folder.
    if (!is_direct_child(folder, e.path)) {
      ZAV_LOG_DEBUG(kLog, "WebDAV: skipping an entry outside {}: {}", folder, r.href);
      continue;
    }
    // Still needed after the child test: "/docs/a%2F" decodes to "/docs/a/", loses its last slash
    // and passes as a child of "/docs", but its raw segment decodes to "a/" and is refused here.
    if (!dav_href_is_safe(r.href)) {
      ZAV_LOG_DEBUG(kLog, "WebDAV: skipping listed name {}", r.href);
      continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace zav::webdav
