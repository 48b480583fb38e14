/*
 * Splits paths into bucket and key without copying, and builds folder prefixes as new strings.
 */
#include "core/fs/s3/s3_paths.hpp"

namespace zav::s3 {

// Both parts point into `path`, whose text must outlive them.
BucketKey split_bucket_key(std::string_view path) {
  while (!path.empty() && path.front() == '/')
    path.remove_prefix(1);
  const std::size_t slash = path.find('/');
  if (slash == std::string_view::npos) return {path, {}};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

std::string s3_folder_prefix(std::string_view key) {
  if (key.empty()) return {};
  while (!key.empty() && key.back() == '/')
    key.remove_suffix(1);
  std::string out(key);
  out.push_back('/');
  return out;
}

}  // namespace zav::s3
