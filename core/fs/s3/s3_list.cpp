// Listings, buckets and stat of S3Fs: ListBuckets for "/", ListObjectsV2 with the "/" delimiter for
// a folder (every page, bounded by S3ListingPages), HEAD (then a one-key listing for a folder) for
// stat.
#include <fmt/format.h>

#include <charconv>

#include "core/fs/s3/s3_fs.hpp"
#include "core/fs/s3/s3_pages.hpp"
#include "core/fs/s3/s3_paths.hpp"
#include "core/fs/s3/s3_send.hpp"
#include "core/fs/s3/s3_xml.hpp"
#include "core/log/logger.hpp"
#include "core/net/http_date.hpp"
#include "core/paths.hpp"

namespace zav::s3 {
namespace {

// Log source name shared by the log lines of this file.
constexpr std::string_view kLog = "zav_core::s3";

// A decimal size with an optional leading "+"; anything else (or beyond 64 bits) is 0.
std::uint64_t parse_size(std::string_view text) {
  // `from_chars` accepts no plus sign, so one is dropped first. Only one is: "+42" gives 42,
  // "++42" gives 0.
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint64_t v = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The end pointer must reach the end of the text, or a number followed by something else would
  // pass: "12kb" parses as 12 but stops at the "k" and gives 0.
  if (text.empty() || ec != std::errc{} || p != text.data() + text.size()) return 0;
  return v;
}

// A refused name drops that one entry instead of failing the listing. `{:?}` logs it escaped, so
// control characters in it can't break up the log line.
bool usable_name(std::string_view name) {
  if (check_entry_name(name)) return true;
  ZAV_LOG_DEBUG(kLog, "S3: skipping listed name {:?}", name);
  return false;
}

Entry folder_entry(std::string name, std::string path) {
  Entry e;
  // Read before the move on the next line empties `name`.
  e.hidden = name.starts_with('.');
  e.name = std::move(name);
  e.path = std::move(path);
  e.kind = EntryKind::Dir;
  return e;
}

// Turns "/b/docs//" into "/b/docs" and "/" into "", so that joining "/" and a name gives exactly
// one slash between them.
std::string trimmed_folder(std::string_view path) {
  while (!path.empty() && path.back() == '/')
    path.remove_suffix(1);
  return std::string(path);
}

// Holds a reference only: the caller's `response` has to live until the read is done.
Task<Result<std::string>> read_reply(HttpResponse& response) {
  co_return co_await response.read_text(kS3ReplyCap);
}

}  // namespace

std::vector<Entry> s3_parse_buckets(std::string_view reply) {
  std::vector<Entry> out;
  for (std::string_view block : xml_tag_values(reply, "Bucket")) {
    std::optional<std::string> name = xml_first_text(block, "Name");
    if (!name || !usable_name(*name)) continue;
    Entry e = folder_entry(*name, "/" + *name);
    // Undoes the dot rule of `folder_entry`: a bucket shows even when its name starts with ".".
    e.hidden = false;
    if (auto created = xml_first_text(block, "CreationDate")) e.modified = parse_http_date(*created);
    out.push_back(std::move(e));
  }
  return out;
}

// Turns one page into the direct children of a folder, its subfolders first and then its files.
// `prefix` is cut from the front of each key to get the name, while `folder_path`, without a
// trailing slash, goes in front of it to make the path. With prefix "docs/", the Prefix text
// "docs/a/" gives the folder "a" and the key "docs/x.txt" gives the file "x.txt".
std::vector<Entry> s3_parse_listing(std::string_view page, std::string_view prefix,
                                    std::string_view folder_path) {
  std::vector<Entry> out;
  // This finds the page's own Prefix tag, which repeats the requested prefix, as well as those of
  // the subfolders. The page's own one becomes an empty name and is skipped below.
  for (std::string& text : xml_texts(page, "Prefix")) {
    std::string_view name = text;
    if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
    while (!name.empty() && name.back() == '/')
      name.remove_suffix(1);
    if (name.empty() || name.find('/') != std::string_view::npos || !usable_name(name)) continue;
    out.push_back(folder_entry(std::string(name), fmt::format("{}/{}", folder_path, name)));
  }
  for (std::string_view block : xml_tag_values(page, "Contents")) {
    std::optional<std::string> key = xml_first_text(block, "Key");
    if (!key) continue;
    std::string_view name = *key;
    if (name.starts_with(prefix)) name.remove_prefix(prefix.size());
    // The folder's marker object has the prefix itself as its key, so its name is empty here and
    // the folder doesn't list itself.
    if (name.empty() || name.find('/') != std::string_view::npos || !usable_name(name)) continue;
    Entry e;
    e.name = std::string(name);
    e.path = fmt::format("{}/{}", folder_path, name);
    e.kind = EntryKind::File;
    e.hidden = name.starts_with('.');
    e.size = parse_size(xml_first_text(block, "Size").value_or(""));
    if (auto modified = xml_first_text(block, "LastModified")) e.modified = parse_http_date(*modified);
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<std::string> s3_next_token(std::string_view page) {
  // A page without the tag counts as the last one, since an empty optional also differs from
  // "true".
  if (xml_first_text(page, "IsTruncated") != "true") return std::nullopt;
  return xml_first_text(page, "NextContinuationToken");
}

// Fetches a single page; `for_each_page` and `S3Fs::stat` build on it. Without `delimiter` the
// service answers keys of every depth in one flat run, with it only one level, deeper keys being
// folded into prefixes. The order of the pairs doesn't matter, because signing sorts them.
Task<Result<std::string>> s3_list_page(const S3Site& site, std::string_view bucket, std::string_view prefix,
                                       bool delimiter, std::optional<std::uint32_t> max_keys,
                                       std::optional<std::string> token) {
  S3Pairs query{{"list-type", "2"}, {"prefix", std::string(prefix)}};
  if (delimiter) query.emplace_back("delimiter", "/");
  if (token) query.emplace_back("continuation-token", std::move(*token));
  if (max_keys) query.emplace_back("max-keys", std::to_string(*max_keys));
  const S3Pairs no_headers;
  HttpBody no_body;
  // `query` and `no_headers` are passed by reference, so they are locals of this coroutine that
  // outlive the request.
  ZAV_CO_TRY(HttpResponse response,
             co_await s3_send(site, "GET", bucket, "", query, no_headers, std::move(no_body)));
  co_return co_await read_reply(response);
}

namespace {

// Calls `take` with every page of a listing, following continuation tokens, until the last page
// or until `pages` stops it (a token sent twice, more than `limit` entries taken).
template <class Take>
Task<Status> for_each_page(const S3Site& site, std::string_view bucket, std::string_view prefix,
                           bool delimiter, std::size_t limit, Take take) {
  std::optional<std::string> token;
  S3ListingPages pages(fmt::format("/{}/{}", bucket, prefix), limit);
  for (;;) {
    // `token` is copied into the call and stays empty for the first page.
    ZAV_CO_TRY(std::string page, co_await s3_list_page(site, bucket, prefix, delimiter, std::nullopt, token));
    const std::size_t taken = take(page);
    // Assigns the `token` declared above, so the next round asks for the following page. A failure
    // here ends the whole listing with an error, and the caller gets none of the entries taken so
    // far.
    ZAV_CO_TRY(token, pages.after(page, taken));
    if (!token) co_return Status{};
  }
}

}  // namespace

// Answers whole keys, prefix included, and without the name checks of `s3_parse_listing`, so
// folder markers and keys with unusual names are in the result too.
Task<Result<std::vector<std::string>>> s3_list_keys(const S3Site& site, std::string_view bucket,
                                                    std::string_view prefix) {
  std::vector<std::string> keys;
  auto take = [&keys](std::string_view page) {
    const std::size_t before = keys.size();
    for (std::string_view block : xml_tag_values(page, "Contents"))
      if (auto key = xml_first_text(block, "Key")) keys.push_back(std::move(*key));
    // The number of keys this page added, which counts towards the limit.
    return keys.size() - before;
  };
  // Every key of a tree: bounded like a folder transfer's walk.
  ZAV_CO_TRY_VOID(co_await for_each_page(site, bucket, prefix, false, kWalkEntryLimit, take));
  co_return keys;
}

Task<Result<std::vector<Entry>>> S3Fs::list(std::string path) {
  const BucketKey where = split_bucket_key(path);
  if (where.bucket.empty()) {
    ZAV_CO_TRY(HttpResponse response, co_await s3_send(site_, "GET", "", ""));
    ZAV_CO_TRY(std::string reply, co_await read_reply(response));
    co_return s3_parse_buckets(reply);
  }
  // "/b/docs" asks for the prefix "docs/", so a sibling such as "docs2/x" is not matched; the root
  // of a bucket asks for the empty prefix.
  const std::string prefix = s3_folder_prefix(where.key);
  const std::string folder = trimmed_folder(path);
  std::vector<Entry> entries;
  auto take = [&](std::string_view page) {
    std::vector<Entry> more = s3_parse_listing(page, prefix, folder);
    std::move(more.begin(), more.end(), std::back_inserter(entries));
    return more.size();
  };
  ZAV_CO_TRY_VOID(co_await for_each_page(site_, where.bucket, prefix, true, kListingEntryLimit, take));
  co_return entries;
}

Task<Result<std::optional<Entry>>> S3Fs::stat_file(std::string path) {
  const BucketKey where = split_bucket_key(path);
  // A bucket or the service level has no object to ask for. `stat` calls back here only with a key
  // that isn't empty, so the two can't call each other without end.
  if (where.key.empty()) co_return co_await stat(std::move(path));
  auto head = co_await s3_send(site_, "HEAD", where.bucket, where.key);
  if (!head) {
    // A missing object is an answer, not an error; other failures, such as a refused permission,
    // are passed on.
    if (head.error().is(CoreError::Kind::NotFound)) co_return std::nullopt;
    co_return fail(head.error());
  }
  std::string name = file_name_of(path);
  Entry e;
  e.hidden = name.starts_with('.');
  e.name = std::move(name);
  // `where` points into `path`, so `path` may be moved only now that the request is over.
  e.path = std::move(path);
  e.kind = EntryKind::File;
  if (auto length = s3_header_text(*head, "content-length")) e.size = parse_size(*length);
  if (auto modified = s3_header_text(*head, "last-modified")) e.modified = parse_http_date(*modified);
  co_return e;
}

Task<Result<std::optional<Entry>>> S3Fs::stat(std::string path) {
  const BucketKey where = split_bucket_key(path);
  std::string name = file_name_of(path);
  if (where.bucket.empty()) co_return folder_entry("/", path);
  if (where.key.empty()) {
    auto head = co_await s3_send(site_, "HEAD", where.bucket, "");
    if (head) co_return folder_entry(std::move(name), path);
    if (head.error().is(CoreError::Kind::NotFound)) co_return std::nullopt;
    co_return fail(head.error());
  }
  // `stat_file` gets a copy of `path`, because `where.key` points into this one and is read again
  // below.
  ZAV_CO_TRY(std::optional<Entry> file, co_await stat_file(path));
  if (file) co_return file;
  // No object of that key: a folder when anything lies under its prefix (its marker included).
  const std::string prefix = s3_folder_prefix(where.key);
  std::optional<std::string> no_token;
  ZAV_CO_TRY(std::string page,
             co_await s3_list_page(site_, where.bucket, prefix, true, 1u, std::move(no_token)));
  // The reply repeats the requested prefix in one Prefix tag, so only a second one proves a
  // subfolder. If "docs/a/x" is the only key, asking for "docs/" brings no Contents but the
  // prefixes "docs/" and "docs/a/", which makes two; with nothing there it is one and the path
  // doesn't exist.
  if (!xml_tag_values(page, "Contents").empty() || xml_texts(page, "Prefix").size() >= 2)
    co_return folder_entry(std::move(name), path);
  co_return std::nullopt;
}

}  // namespace zav::s3
