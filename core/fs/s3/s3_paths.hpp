// How a site path names a bucket and an object key, and how folders are key prefixes. Pure, any
// thread. "/a/b/c.txt" is bucket "a", key "b/c.txt"; "/" (or "") is the service level, the list of
// buckets; only leading slashes are dropped ("//b//x" is bucket "b", key "/x").
#pragma once

#include <string>
#include <string_view>

namespace zav::s3 {

struct BucketKey {
  std::string_view bucket;  // empty: the service level
  std::string_view key;     // empty: the bucket itself
};

BucketKey split_bucket_key(std::string_view path);

// The key with every trailing "/" removed and one "/" appended ("2024" and "2024/" give "2024/");
// empty for an empty key ("/" for a key of slashes only). A folder is the set of keys under this prefix, plus
// its marker object of exactly this key.
std::string s3_folder_prefix(std::string_view key);

}  // namespace zav::s3
