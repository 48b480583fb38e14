// The text/uri-list of files dragged in from another program, on any bytes: every path it answers
// is an absolute local path in valid UTF-8 with no NUL inside.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text/utf8.hpp"
#include "fuzz/fuzz_check.hpp"
#include "platform/webview/uri_list.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (const std::string& path : zav::webview::paths_from_uri_list(zav::fuzz::text_of(data, size))) {
    zav::fuzz::check(path.starts_with('/'), "a dropped path that is not absolute");
    zav::fuzz::check(zav::text::is_valid_utf8(path), "a dropped path that is not UTF-8");
    zav::fuzz::check(path.find('\0') == std::string::npos, "a dropped path with a NUL");
  }
  return 0;
}
