// The S3 replies as the S3 backend reads them: the first byte picks the reader (bucket list,
// listing page with its continuation token, error document, the generic element readers), the rest
// is the reply body. No listed entry may carry a name that leaves its folder.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/fs/s3/s3_fs.hpp"
#include "core/fs/s3/s3_send.hpp"
#include "core/fs/s3/s3_xml.hpp"
#include "fuzz/fuzz_check.hpp"

namespace {

void check_names(const std::vector<zav::Entry>& entries) {
  for (const auto& e : entries) {
    zav::fuzz::check(!e.name.empty() && e.name != "." && e.name != "..", "a listed name that is no name");
    zav::fuzz::check(e.name.find('/') == std::string::npos && e.name.find('\0') == std::string::npos,
                     "a listed name that leaves its folder");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav;
  using namespace zav::s3;
  if (size == 0) return 0;
  auto body = fuzz::text_of(data + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      check_names(s3_parse_buckets(body));
      break;
    case 1:
      check_names(s3_parse_listing(body, "dir/", "/bucket/dir"));
      (void)s3_next_token(body);
      break;
    case 2:
      (void)s3_error_from_xml(static_cast<std::uint16_t>(400 + data[0] % 200), body, "/bucket/key");
      break;
    default:
      (void)xml_texts(body, "Key");
      (void)xml_first_text(body, "Code");
      (void)xml_tag_values(body, "ETag");
      (void)is_valid_bucket_name(body);
      break;
  }
  return 0;
}
