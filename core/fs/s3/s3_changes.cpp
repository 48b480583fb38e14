// The changes of S3Fs: buckets and folder markers made and removed, objects removed, and rename as
// copy then delete (for a folder: every key under its prefix, all copied before any is deleted).
#include <fmt/format.h>

#include "core/fs/s3/s3_fs.hpp"
#include "core/fs/s3/s3_paths.hpp"
#include "core/fs/s3/s3_send.hpp"
#include "core/net/uri_encode.hpp"

namespace zav::s3 {
namespace {

// Only success or failure is passed on; the reply itself is dropped. The views and references must
// stay valid until the request ends, so callers await it while their own strings are alive.
Task<Status> send_discarding(const S3Site& site, std::string_view method, std::string_view bucket,
                             std::string_view key, const S3Pairs& query, const S3Pairs& headers,
                             HttpBody body) {
  ZAV_CO_TRY_VOID(co_await s3_send(site, method, bucket, key, query, headers, std::move(body)));
  co_return Status{};
}

Task<Status> send_discarding(const S3Site& site, std::string_view method, std::string_view bucket,
                             std::string_view key) {
  ZAV_CO_TRY_VOID(co_await s3_send(site, method, bucket, key));
  co_return Status{};
}

// The PUT goes to the target and names the source in a header, so the service copies the object
// itself and no content passes through this computer. Both parts of the source are URI-encoded
// because they travel as a path inside that header.
Task<Status> copy_object(const S3Site& site, std::string_view from_bucket, std::string_view from_key,
                         std::string_view to_bucket, std::string_view to_key) {
  const S3Pairs headers{{"x-amz-copy-source",
                         fmt::format("/{}/{}", uri_encode(from_bucket, false), uri_encode(from_key, true))}};
  // Named locals live in this coroutine's frame, so the references handed on stay valid while the
  // request is suspended.
  const S3Pairs no_query;
  HttpBody no_body;
  co_return co_await send_discarding(site, "PUT", to_bucket, to_key, no_query, headers, std::move(no_body));
}

}  // namespace

Task<Status> S3Fs::mkdir(std::string path) {
  const BucketKey where = split_bucket_key(path);
  if (where.bucket.empty()) co_return fail(CoreError::path("/ is the list of buckets"));
  const S3Pairs none;
  if (!where.key.empty()) {
    // A folder has no object of its own, so an empty object under the prefix name stands for it
    // and makes it show up in listings while it holds nothing else.
    const std::string marker = s3_folder_prefix(where.key);
    HttpBody empty{std::string()};
    co_return co_await send_discarding(site_, "PUT", where.bucket, marker, none, none, std::move(empty));
  }
  HttpBody body;
  // The region is named only for a virtual-hosted site outside us-east-1: "eu-west-1" there is
  // sent as the LocationConstraint. S3 takes us-east-1 as its default and does not accept it as a
  // constraint, so the body stays unset.
  if (site_.virtual_hosted && site_.region != "us-east-1")
    body = fmt::format(
        "<CreateBucketConfiguration><LocationConstraint>{}</LocationConstraint></CreateBucketConfiguration>",
        site_.region);
  co_return co_await send_discarding(site_, "PUT", where.bucket, "", none, none, std::move(body));
}

Task<Status> S3Fs::remove_file(std::string path) {
  const BucketKey where = split_bucket_key(path);
  // A DELETE without a key would remove the bucket itself.
  if (where.key.empty()) co_return fail(CoreError::path(fmt::format("{}: not a file", path)));
  co_return co_await send_discarding(site_, "DELETE", where.bucket, where.key);
}

Task<Status> S3Fs::remove_dir(std::string path) {
  const BucketKey where = split_bucket_key(path);
  if (where.bucket.empty()) co_return fail(CoreError::path("/ is the list of buckets"));
  // An empty key addresses the bucket itself.
  if (where.key.empty()) co_return co_await send_discarding(site_, "DELETE", where.bucket, "");
  const std::string marker = s3_folder_prefix(where.key);
  Status removed = co_await send_discarding(site_, "DELETE", where.bucket, marker);
  // A folder that exists only as a prefix of other keys has no marker, so a marker that is not
  // found counts as removed. Keys below the prefix are not touched here.
  if (!removed && removed.error().is(CoreError::Kind::NotFound)) co_return Status{};
  co_return removed;
}

Task<Status> S3Fs::rename(std::string from, std::string to) {
  const BucketKey source = split_bucket_key(from);
  const BucketKey target = split_bucket_key(to);
  if (source.key.empty() || target.key.empty())
    co_return fail(CoreError::invalid("buckets cannot be renamed"));
  // Copying onto itself and then deleting the source would lose the object (or the folder).
  if (source.bucket == target.bucket && s3_folder_prefix(source.key) == s3_folder_prefix(target.key))
    co_return fail(CoreError::invalid(fmt::format("{} cannot be renamed onto itself", from)));

  // HEAD on the exact key decides between the two ways: an object there is moved alone, even if
  // other keys share its name as a folder prefix.
  auto head = co_await s3_send(site_, "HEAD", source.bucket, source.key);
  if (head) {
    ZAV_CO_TRY_VOID(co_await copy_object(site_, source.bucket, source.key, target.bucket, target.key));
    co_return co_await remove_file(from);
  }
  // Only NotFound may lead on to the folder case. A refused or broken request says nothing about
  // whether the object exists.
  if (!head.error().is(CoreError::Kind::NotFound)) co_return fail(head.error());

  const std::string from_prefix = s3_folder_prefix(source.key);
  const std::string to_prefix = s3_folder_prefix(target.key);
  // The keys are collected before the first copy, so objects created by the copying do not join
  // the list being worked through.
  ZAV_CO_TRY(std::vector<std::string> keys, co_await s3_list_keys(site_, source.bucket, from_prefix));
  // With neither an object nor a key under the prefix, not even a marker, there is nothing to
  // rename.
  if (keys.empty()) co_return fail(CoreError::not_found(from));
  for (const std::string& key : keys) {
    // A prefix listing only answers keys under the prefix; anything else is left where it is.
    if (!std::string_view(key).starts_with(from_prefix)) continue;
    // Only the leading prefix is swapped: moving "old/" to "new/" turns "old/sub/x" into
    // "new/sub/x", and the marker "old/" into "new/".
    const std::string new_key = to_prefix + key.substr(from_prefix.size());
    ZAV_CO_TRY_VOID(co_await copy_object(site_, source.bucket, key, target.bucket, new_key));
  }
  // An error returned while copying ends the rename before this loop, with every source key still
  // in place. An error in this loop leaves the remaining keys under both names, since nothing is
  // rolled back.
  for (const std::string& key : keys) {
    if (!std::string_view(key).starts_with(from_prefix)) continue;
    ZAV_CO_TRY_VOID(co_await send_discarding(site_, "DELETE", source.bucket, key));
  }
  co_return Status{};
}

}  // namespace zav::s3
