// The site-list reader: the first byte picks the part. Mostly the plaintext's JSON (a Bundle that
// reads must write and read back to the same text); one value in eight the sealed file's reader
// with a fixed passphrase (length, magic and tag checks; each input that passes them costs one
// key derivation, so it gets fewer runs).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "core/sitelist/site_list_file.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 8 == 7) {
    auto bundle =
        zav::decrypt_site_list(std::span<const std::uint8_t>(data + 1, size - 1), "correct horse battery");
    (void)bundle;
    return 0;
  }
  auto bundle = zav::detail::read_bundle(zav::fuzz::text_of(data + 1, size - 1));
  if (!bundle) return 0;
  auto written = zav::json::write(*bundle);
  auto again = zav::detail::read_bundle(written);
  zav::fuzz::check(again.has_value(), "a written site list does not read back");
  zav::fuzz::check(zav::json::write(*again) == written, "a site list's round trip changed it");
  return 0;
}
