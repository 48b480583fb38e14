// The device protocol's replies as the device backend reads them: the first byte picks the reader
// (error message, any JSON, home folder, folder list, stat), the rest is the reply body.
#include <cstddef>
#include <cstdint>

#include "core/fs/device/device_protocol.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav::device;
  if (size == 0) return 0;
  auto body = zav::fuzz::text_of(data + 1, size - 1);
  switch (data[0] % 5) {
    case 0:
      (void)device_error_message(body);
      break;
    case 1:
      (void)check_device_json(body);
      break;
    case 2:
      (void)read_device_home(body);
      break;
    case 3:
      (void)read_device_list(body);
      break;
    default:
      (void)read_device_stat(body);
      break;
  }
  return 0;
}
