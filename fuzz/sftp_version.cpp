// The SFTP VERSION reply on any bytes: read as the client reads it after INIT, it answers a version
// of at least 3 with its extensions or an error, and never reads past the reply.
#include <cstddef>
#include <cstdint>

#include "core/fs/sftp/sftp_wire.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto got = zav::sftp::parse_version_reply(data, size);
  if (!got) return 0;
  zav::fuzz::check(size >= 4, "a version read from fewer than four bytes");
  const std::uint32_t version = (std::uint32_t(data[0]) << 24) | (std::uint32_t(data[1]) << 16) |
                                (std::uint32_t(data[2]) << 8) | data[3];
  zav::fuzz::check(version >= 3, "a version below 3 taken");
  return 0;
}
