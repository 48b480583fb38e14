// `S3Fs`: an S3-compatible object store as a RemoteFs. The first level of the tree is the list of
// buckets, further levels are object keys split at "/"; a folder is a key prefix (or its empty
// marker object "dir/"). No login state: every request is signed on its own (s3_sign.hpp) and goes
// through s3_send, so `is_connected` is always true and a dropped network shows as request errors.
//
// Transfers stream: downloads piece by piece into the sink (a resumed one only from a 206 reply
// whose Content-Range starts at the offset); uploads below kS3PartSize go in one PUT, larger ones
// as a multipart upload of kS3PartSize parts, up to kS3PartsInFlight at once (so at most that many
// parts are held in memory). A failed multipart upload is aborted on the service; a cancel
// through the token aborts it too, a task dropped from outside does not.
// Objects cannot be appended to or moved in place: `whole_file_uploads` is true, uploads refuse
// an offset, and rename copies then deletes (object by object for a folder).
// Threads: read-only after connect; any number of operations at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/fs/connect_args.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/fs/s3/s3_site.hpp"

namespace zav::s3 {

inline constexpr std::size_t kS3PartSize = 16 * 1024 * 1024;
inline constexpr std::size_t kS3PartsInFlight = 4;
// Largest listing page or completion reply read into memory.
inline constexpr std::size_t kS3ReplyCap = 32 * 1024 * 1024;

class S3Fs final : public RemoteFs {
 public:
  // Builds the record from the connector's arguments and checks the keys with one signed request
  // for the list of buckets: any reply outside 200-299 fails the connection with its error.
  static Task<Result<std::shared_ptr<S3Fs>>> connect(S3ConnectArgs args);
  // The record alone, without the probe (tests that need a site which sends nothing).
  explicit S3Fs(S3Site site) : site_(std::move(site)) {}

  const S3Site& site() const { return site_; }

  std::string label() const override;
  Task<Result<std::string>> home() override;
  Task<Result<std::vector<Entry>>> list(std::string path) override;
  Task<Result<std::optional<Entry>>> stat(std::string path) override;
  // A key's HEAD alone: no listing for a prefix of that name.
  Task<Result<std::optional<Entry>>> stat_file(std::string path) override;
  Task<Status> mkdir(std::string path) override;
  Task<Status> remove_file(std::string path) override;
  Task<Status> remove_dir(std::string path) override;
  Task<Status> rename(std::string from, std::string to) override;
  Task<Result<std::uint64_t>> download(std::string path, std::uint64_t offset, ByteSink& sink,
                                       const CancellationToken& cancel) override;
  Task<Result<Bytes>> preview(std::string path, std::uint64_t offset, std::uint64_t length) override;
  Task<Result<std::uint64_t>> upload(std::string path, std::uint64_t offset, ByteSource& source,
                                     const CancellationToken& cancel) override;
  // Objects are whole; rename is a copy on the service then a delete; folders are key prefixes.
  FsFeatures features() const override {
    return {.whole_file_uploads = true,
            .rename_replaces = true,
            .server_side_copy = true,
            .modification_times = true,
            .folders_are_prefixes = true};
  }
  bool is_connected() const override { return true; }

 private:
  S3Site site_;
};

// One ListObjectsV2 page's reply text: prefix always sent, "/" delimiter when asked, at most
// `max_keys` when given, from `token` when given.
Task<Result<std::string>> s3_list_page(const S3Site& site, std::string_view bucket, std::string_view prefix,
                                       bool delimiter, std::optional<std::uint32_t> max_keys,
                                       std::optional<std::string> token);

// Every key under the prefix, all pages, in the service's order. A continuation token that comes
// back a second time, or more than kWalkEntryLimit keys, fails (CoreError::Protocol) instead of
// listing forever (a folder's listing stops at kListingEntryLimit entries the same way).
Task<Result<std::vector<std::string>>> s3_list_keys(const S3Site& site, std::string_view bucket,
                                                    std::string_view prefix);

// Reads from the source until its end or until `limit` bytes (interrupted reads are tried again),
// each read raced against `cancel` when one is given.
Task<Result<Bytes>> s3_read_part(ByteSource& source, std::size_t limit,
                                 const CancellationToken* cancel = nullptr);

// The bucket entries of a ListBuckets reply, in order; blocks without a usable name are skipped.
std::vector<Entry> s3_parse_buckets(std::string_view reply);

// The entries of one listing page of folder `folder_path` (no trailing "/") listed with `prefix`:
// common prefixes as folders first, then objects; the folder's own marker and unusable names
// ("", ".", "..", or holding "/" or NUL) are dropped.
std::vector<Entry> s3_parse_listing(std::string_view page, std::string_view prefix,
                                    std::string_view folder_path);

// The next page's token, when the page is truncated and names one.
std::optional<std::string> s3_next_token(std::string_view page);

}  // namespace zav::s3
