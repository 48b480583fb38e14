// The updater's readers of outside input: the manifest (and the versions it names), a minisign
// public key and signature text, and the first bytes of a download for the ELF check. The first
// byte picks the reader. Nothing may crash, and no signature over the fixed digest may hold for the
// fixed key (a random text cannot forge one).
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_check.hpp"
#include "platform/elf_check.hpp"
#include "platform/minisign.hpp"
#include "platform/update_manifest.hpp"

namespace {

// A key made by the minisign program (its secret half was not kept).
constexpr std::string_view kKey = "RWRIpHPkOkA3abPqw89L9Yjo++1jSsvC2TO2HD6QpIicUP2j3K6MCEd7";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav;
  if (size == 0) return 0;
  const std::uint8_t mode = data[0] % 4;
  const auto text = fuzz::text_of(data + 1, size - 1);
  switch (mode) {
    case 0: {
      auto manifest = platform::parse_update_manifest(text);
      if (manifest) {
        auto same = platform::compare_versions(manifest->version, manifest->version);
        fuzz::check(same && *same == 0, "a manifest's version is not equal to itself");
      }
      break;
    }
    case 1: {
      (void)platform::parse_minisign_key(text);
      break;
    }
    case 2: {
      static const platform::MinisignKey key = *platform::parse_minisign_key(kKey);
      platform::MinisignHasher hasher;
      hasher.update({data, size});
      auto verified = platform::verify_minisign(key, text, hasher.finish());
      fuzz::check(!verified, "a random text passed as a signature");
      break;
    }
    default:
      (void)platform::check_elf_program({data + 1, size - 1});
  }
  return 0;
}
