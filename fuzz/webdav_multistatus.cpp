// The WebDAV listing reply (a PROPFIND multistatus document) on any bytes, and each response it
// gives made into an entry: an href that passes the safety check never names an entry whose name
// could leave the folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fs/webdav/multistatus.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::webdav;
  for (const auto& response : parse_multistatus(zav::fuzz::text_of(data, size))) {
    (void)dav_href_path(response.href);
    auto entry = dav_entry(response);
    if (!dav_href_is_safe(response.href) || entry.name.empty()) continue;
    zav::fuzz::check(entry.name != "." && entry.name != "..", "a safe href names . or ..");
    zav::fuzz::check(entry.name.find('/') == std::string::npos && entry.name.find('\0') == std::string::npos,
                     "a safe href names an entry outside its folder");
  }
  return 0;
}
