// The readers of stored and exchanged records (saved site, settings, transfer job, scheduled job):
// the first byte picks the record, the rest is its JSON text. A record that reads must write and read
// back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/json/json.hpp"
#include "core/json/store_records.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

template <class T>
void read_back(std::string_view text) {
  using namespace zav;
  auto record = json::read<T>(text);
  if (!record) return;
  auto written = json::write(*record);
  auto again = json::read<T>(written);
  zav::fuzz::check(again.has_value(), "a written record does not read back");
  zav::fuzz::check(json::write(*again) == written, "a record's round trip changed it");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  auto text = zav::fuzz::text_of(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      read_back<zav::Profile>(text);
      break;
    case 1:
      read_back<zav::Settings>(text);
      break;
    case 2:
      read_back<zav::TransferJob>(text);
      break;
    default:
      read_back<zav::ScheduledJob>(text);
      break;
  }
  return 0;
}
