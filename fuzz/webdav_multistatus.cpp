// The WebDAV listing reply (a PROPFIND multistatus document) on any bytes, and each response it
// gives made into an entry: an href that passes the safety check never names an entry whose name
// could leave the folder; a listing keeps only direct children of its folder, with valid UTF-8
// names (those that were not marked lossy).
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fs/tree_limits.hpp"
#include "core/fs/webdav/multistatus.hpp"
#include "core/text/utf8.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::webdav;
  const auto responses = parse_multistatus(zav::fuzz::text_of(data, size));
  for (const auto& response : responses) {
    (void)dav_href_path(response.href);
    auto entry = dav_entry(response);
    zav::fuzz::check(zav::text::is_valid_utf8(entry.name) && zav::text::is_valid_utf8(entry.path),
                     "an entry that is not UTF-8");
    zav::fuzz::check(entry.lossy || zav::text::is_exact_text(entry.path), "a lossy name not marked");
    if (!dav_href_is_safe(response.href) || entry.name.empty()) continue;
    zav::fuzz::check(entry.name != "." && entry.name != "..", "a safe href names . or ..");
    zav::fuzz::check(entry.name.find('/') == std::string::npos && entry.name.find('\0') == std::string::npos,
                     "a safe href names an entry outside its folder");
  }
  for (const char* folder : {"/", "/d", "/d/"}) {
    auto listed = dav_listing(folder, responses);
    if (!listed) continue;
    for (const auto& e : *listed)
      zav::fuzz::check(zav::is_direct_child(folder, e.path), "a listed entry outside its folder");
  }
  return 0;
}
