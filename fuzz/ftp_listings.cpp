// FTP listings on any bytes, read as MLSD and as LIST (Unix and DOS forms): no entry may carry a
// name that leaves its folder or holds a line break, every entry lies directly inside the folder
// listed, every name and path is valid UTF-8 (a name that was not is marked lossy), and the lines
// read as the bytes arrive in two pieces are the lines of the whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fs/ftp/ftp_listing.hpp"
#include "core/text/utf8.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::ftp;
  auto bytes = zav::fuzz::text_of(data, size);
  auto lines = split_listing_lines(bytes);
  for (const auto& line : lines) {
    (void)parse_mlsd_line(line);
    (void)parse_list_line(line, 2026);
  }
  std::vector<std::string> streamed;
  const ListingLines::Take keep = [&streamed](std::string_view line) -> zav::Status {
    streamed.emplace_back(line);
    return {};
  };
  ListingLines pieces;
  const std::size_t cut = size == 0 ? 0 : data[0] % size;
  if (pieces.feed(bytes.substr(0, cut), keep) && pieces.feed(bytes.substr(cut), keep) && pieces.finish(keep))
    zav::fuzz::check(streamed == lines, "lines read in pieces differ from the whole");
  for (bool mlsd : {true, false}) {
    for (const auto& e : ftp_entries_from_listing("/in", lines, mlsd, 2026)) {
      zav::fuzz::check(!e.name.empty() && e.name != "." && e.name != "..", "a listed name that is no name");
      zav::fuzz::check(e.name.find('/') == std::string::npos && e.name.find('\0') == std::string::npos,
                       "a listed name that leaves the folder");
      zav::fuzz::check(e.name.find_first_of("\r\n") == std::string::npos, "a listed name with a line break");
      zav::fuzz::check(e.path == "/in/" + e.name, "an entry outside the folder listed");
      zav::fuzz::check(zav::text::is_valid_utf8(e.name) && zav::text::is_valid_utf8(e.path),
                       "a listed name that is not UTF-8");
      zav::fuzz::check(e.lossy || zav::text::is_exact_text(e.name), "a lossy name not marked");
    }
  }
  return 0;
}
