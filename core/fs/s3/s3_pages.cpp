/*
 * Judges each page by the running entry count and then by its token, so one object has to see a
 * listing's pages in order.
 */
#include "core/fs/s3/s3_pages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>

#include "core/fs/s3/s3_fs.hpp"

namespace zav::s3 {

Result<std::optional<std::string>> S3ListingPages::after(std::string_view page, std::size_t taken) {
  counted_ += std::max<std::size_t>(taken, 1);
  // Reaching the limit exactly still passes; going over it fails even on the last page.
  if (counted_ > limit_)
    return fail(CoreError::protocol(fmt::format("{} lists more than {} entries", where_, limit_)));
  std::optional<std::string> token = s3_next_token(page);
  if (token && !seen_.insert(std::hash<std::string_view>{}(*token)).second)
    return fail(
        CoreError::protocol(fmt::format("the storage service repeated a listing page of {}", where_)));
  return token;
}

}  // namespace zav::s3
