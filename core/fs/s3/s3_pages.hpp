// `S3ListingPages`: when a ListObjectsV2 listing that goes on page after page must stop. After each
// page it answers the next page's token, none after the last page, or a CoreError::Protocol when
// the service sends a token it sent before (it would be listed forever) or the listing passes its
// entry limit (an endless run of pages, each with a new token, would fill memory). A page counts
// as at least one entry, so endless empty pages end too. Tokens are remembered as hashes (a
// listing of many pages keeps a word per page, not the tokens). Pure; one object per listing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "core/error.hpp"
#include "core/fs/tree_limits.hpp"

namespace zav::s3 {

class S3ListingPages {
 public:
  // `where` names the listing in errors ("/bucket/prefix").
  explicit S3ListingPages(std::string where, std::size_t limit = kListingEntryLimit)
      : where_(std::move(where)), limit_(limit) {}

  // After `page`, from which `taken` entries were kept.
  Result<std::optional<std::string>> after(std::string_view page, std::size_t taken);

 private:
  std::string where_;
  std::size_t limit_;
  std::size_t counted_ = 0;
  std::unordered_set<std::size_t> seen_;
};

}  // namespace zav::s3
