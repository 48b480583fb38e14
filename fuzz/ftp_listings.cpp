// FTP listings on any bytes, read as MLSD and as LIST (Unix and DOS forms): no entry may carry a
// name that leaves its folder, and every entry lies directly inside the folder listed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fs/ftp/ftp_listing.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::ftp;
  auto bytes = zav::fuzz::text_of(data, size);
  auto lines = split_listing_lines(bytes);
  for (const auto& line : lines) {
    (void)parse_mlsd_line(line);
    (void)parse_list_line(line, 2026);
  }
  for (bool mlsd : {true, false}) {
    for (const auto& e : ftp_entries_from_listing("/in", lines, mlsd, 2026)) {
      zav::fuzz::check(!e.name.empty() && e.name != "." && e.name != "..", "a listed name that is no name");
      zav::fuzz::check(e.name.find('/') == std::string::npos && e.name.find('\0') == std::string::npos,
                       "a listed name that leaves the folder");
      zav::fuzz::check(e.path == "/in/" + e.name, "an entry outside the folder listed");
    }
  }
  return 0;
}
