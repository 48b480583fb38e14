// The strict JSON reader on any bytes; whatever it accepts must write and read back to the same value.
#include <cstddef>
#include <cstdint>

#include "core/json/json.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav;
  auto text = fuzz::text_of(data, size);
  for (bool keep : {false, true}) {
    auto value = json::parse(text, {.keep_duplicates = keep});
    if (!value) continue;
    auto written = json::write(*value);
    auto again = json::parse(written, {.keep_duplicates = keep});
    fuzz::check(again.has_value(), "written JSON does not read back");
    fuzz::check(*again == *value, "JSON round trip changed the value");
    fuzz::check(json::write(*again) == written, "JSON writer is not stable");
  }
  return 0;
}
