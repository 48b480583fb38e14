// The import of a site-list file (the export's JSON or a FileZilla site-manager scan) on any valid
// UTF-8 text (the command refuses other bytes before reading). Whatever reads must export and read
// back to the same sites.
#include <cstddef>
#include <cstdint>

#include "core/text/utf8.hpp"
#include "desktop/import/profile_file.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav;
  auto text = fuzz::text_of(data, size);
  if (!text::is_valid_utf8(text)) return 0;
  auto sites = import::read_profile_file(text);
  if (!sites) return 0;
  auto exported = import::export_profiles_text(*sites);
  auto again = import::read_profile_file(exported);
  fuzz::check(again.has_value(), "an exported site list does not read back");
  fuzz::check(*again == *sites, "the export changed the sites");
  return 0;
}
