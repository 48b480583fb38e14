// Reading S3 replies without a server: error documents to CoreError, the two XML readers, and the
// entries of listing and bucket pages (names that must never reach a local path dropped).
#include <gtest/gtest.h>

#include "core/fs/s3/s3_fs.hpp"
#include "core/fs/s3/s3_pages.hpp"
#include "core/fs/s3/s3_paths.hpp"
#include "core/fs/s3/s3_send.hpp"
#include "core/fs/s3/s3_xml.hpp"

namespace zav::s3 {
namespace {

// The message goes in as it stands, without escaping, so a caller writes references itself: "a
// &amp; b" below must come back as "a & b".
std::string doc(std::string_view code, std::string_view message) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" + std::string(code) +
         "</Code><Message>" + std::string(message) + "</Message><RequestId>1</RequestId></Error>";
}

TEST(S3Errors, StatusAndCodeDecideTheKindAndText) {
  struct Case {
    std::uint16_t status;
    std::string body;
    CoreError::Kind kind;
    std::string message;
  };
  // The rows fix what wins when status and code disagree. A 404 is NotFound even with
  // AccessDenied, while NoSuchUpload makes a 400 NotFound as well. A 403 is Auth with
  // SignatureDoesNotMatch but Permission with no body. BucketNotEmpty stays a Storage error under
  // status 500, where SlowDown under 503 is a Connection error. Without a message the text falls
  // back to the status and its reason phrase, and 418 shows the bare number.
  const std::vector<Case> cases = {
      {404, doc("AccessDenied", "no"), CoreError::Kind::NotFound, "not found: /b/k"},
      {400, doc("NoSuchUpload", "gone"), CoreError::Kind::NotFound, "not found: /b/k"},
      {403, doc("SignatureDoesNotMatch", "bad"), CoreError::Kind::Auth,
       "authentication failed: the storage service rejected the access key or secret"},
      {400, doc("ExpiredToken", "old"), CoreError::Kind::Auth,
       "authentication failed: the storage service rejected the access key or secret"},
      {403, "", CoreError::Kind::Permission, "permission denied: /b/k: 403 Forbidden"},
      {400, doc("AccessDenied", "Access Denied"), CoreError::Kind::Permission,
       "permission denied: /b/k: Access Denied"},
      {409, doc("BucketNotEmpty", "x"), CoreError::Kind::Storage, "storage error: the bucket is not empty"},
      {409, doc("BucketAlreadyOwnedByYou", "yours"), CoreError::Kind::Storage,
       "storage error: bucket name is taken: yours"},
      {503, doc("SlowDown", "Please reduce your request rate."), CoreError::Kind::Connection,
       "connection error: storage service error 503: Please reduce your request rate."},
      {500, doc("BucketNotEmpty", "x"), CoreError::Kind::Storage, "storage error: the bucket is not empty"},
      {400, doc("InvalidArgument", "a &amp; b"), CoreError::Kind::Storage,
       "storage error: /b/k: InvalidArgument a & b"},
      {418, "not xml at all", CoreError::Kind::Storage, "storage error: /b/k: 418"},
      {400, "<e:Error xmlns:e=\"urn:x\"><e:Code>InvalidRange</e:Code></e:Error>", CoreError::Kind::Storage,
       "storage error: /b/k: InvalidRange 400 Bad Request"},
      // A self-closing Code is no code; an empty one is an empty code.
      {400, "<Error><Code/><Message>m</Message></Error>", CoreError::Kind::Storage, "storage error: /b/k: m"},
      {413, "", CoreError::Kind::Storage, "storage error: /b/k: 413 Payload Too Large"},
  };
  for (const Case& c : cases) {
    const CoreError e = s3_error_from_xml(c.status, c.body, "/b/k");
    // The body is printed on failure because it, more than the status, tells the rows apart.
    EXPECT_EQ(e.kind, c.kind) << c.body;
    EXPECT_EQ(e.message(), c.message) << c.body;
  }
}

TEST(S3Xml, TextsAndRawBlocks) {
  // The last Contents and its Key are never closed, so both readers must leave them out: two keys
  // and two blocks, not three.
  const std::string page =
      "<?xml version=\"1.0\"?><R><Contents><Key>a&amp;b</Key><Size>1</Size></Contents>"
      "<Contents><Key>c</Key></Contents><Empty/><Empty></Empty><Contents><Key>never closed";
  EXPECT_EQ(xml_texts(page, "Key"), (std::vector<std::string>{"a&b", "c"}));
  // One text, not two: the self-closing form yields nothing and the open-and-close pair yields an
  // empty string.
  EXPECT_EQ(xml_texts(page, "Empty"), (std::vector<std::string>{""}));
  const auto blocks = xml_tag_values(page, "Contents");
  // Stops the test here on a wrong count, since the next lines index into the blocks.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0], "<Key>a&amp;b</Key><Size>1</Size>");  // raw, references kept
  EXPECT_EQ(xml_first_text(blocks[0], "Size"), "1");         // a block reads like a document
  // Malformed: what came before the fault.
  EXPECT_EQ(xml_texts("<a><b>1</b><b>2</c></a>", "b"), (std::vector<std::string>{"1"}));
  // Spaces around a text are kept. Trimming would turn an object key that begins or ends with a
  // space into the key of another object.
  EXPECT_EQ(xml_texts("<a> <b> spaced </b></a>", "b"), (std::vector<std::string>{" spaced "}));
  // The block reader matches the bare tag alone; with an attribute on it, the element is not
  // found.
  EXPECT_TRUE(xml_tag_values("<Contents attr=\"1\">x</Contents>", "Contents").empty());
}

TEST(S3Paths, BucketsKeysAndFolderPrefixes) {
  struct Case {
    std::string path, bucket, key;
  };
  // Leading slashes are dropped however many there are, and one slash after the bucket separates
  // it from the key. Further slashes belong to the key, so "//b//x" splits into "b" and "/x".
  for (const Case& c : {Case{"/photos/2024/a.jpg", "photos", "2024/a.jpg"}, Case{"/photos", "photos", ""},
                        Case{"/photos/", "photos", ""}, Case{"/", "", ""}, Case{"", "", ""},
                        Case{"photos/a", "photos", "a"}, Case{"//b//x", "b", "/x"}}) {
    const BucketKey bk = split_bucket_key(c.path);
    EXPECT_EQ(bk.bucket, c.bucket) << c.path;
    EXPECT_EQ(bk.key, c.key) << c.path;
  }
  // A folder prefix ends in exactly one slash. The empty path stays empty, because "/" would
  // select only keys that begin with a slash instead of the whole bucket.
  EXPECT_EQ(s3_folder_prefix("2024"), "2024/");
  EXPECT_EQ(s3_folder_prefix("2024//"), "2024/");
  EXPECT_EQ(s3_folder_prefix(""), "");
  using namespace std::string_view_literals;
  // 63 characters is the longest name accepted and 64, below, the first refused. Both strings are
  // named variables because the views in the loops only borrow their characters.
  const std::string longest(63, 'a');
  for (std::string_view good : {"abc"sv, "my.bucket-1"sv, std::string_view(longest)})
    EXPECT_TRUE(is_valid_bucket_name(good)) << good;
  const std::string too_long(64, 'a');
  // The sv suffix keeps all four characters of "a\0bc". Through a plain char pointer the view
  // would end at the NUL and the case would test the name "a" instead.
  for (std::string_view bad :
       {"ab"sv, "Upper"sv, "under_score"sv, "a/b"sv, "evil.com/x?"sv, "a\0bc"sv, std::string_view(too_long)})
    EXPECT_FALSE(is_valid_bucket_name(bad)) << bad;
}

TEST(S3Listing, EntriesOfAPage) {
  // One page with the odd cases together. The folder's own marker "dir/" is no entry. Size "+12"
  // reads as 12, while "12a", "-1" and a missing size read as 0 and keep their entry. Names "."
  // and "..", a Contents without a key and the prefix "dir/a/b/", whose name would hold a slash,
  // are dropped.
  const std::string page =
      "<ListBucketResult><Prefix>dir/</Prefix><IsTruncated>true</IsTruncated>"
      "<NextContinuationToken>t&amp;1</NextContinuationToken>"
      "<Contents><Key>dir/</Key><Size>0</Size></Contents>"
      "<Contents><Key>dir/a.txt</Key><Size>+12</Size><LastModified>2024-01-02T03:04:05.000Z</LastModified></"
      "Contents>"
      "<Contents><Key>dir/.hidden</Key><Size>12a</Size></Contents>"
      "<Contents><Key>dir/neg</Key><Size>-1</Size></Contents>"
      "<Contents><Key>dir/nosize</Key></Contents>"
      "<Contents><Key>dir/..</Key><Size>1</Size></Contents>"
      "<Contents><Key>dir/.</Key><Size>1</Size></Contents>"
      "<Contents><Size>1</Size></Contents>"
      "<CommonPrefixes><Prefix>dir/sub/</Prefix></CommonPrefixes>"
      "<CommonPrefixes><Prefix>dir/../</Prefix></CommonPrefixes>"
      "<CommonPrefixes><Prefix>dir/a/b/</Prefix></CommonPrefixes>"
      "</ListBucketResult>";
  // The second argument is cut from the front of each key and the third put before the name:
  // "dir/a.txt" becomes "a.txt" and then "/b/dir/a.txt".
  const std::vector<Entry> entries = s3_parse_listing(page, "dir/", "/b/dir");
  std::vector<std::string> seen;
  // Folders get a slash and files their size, so one comparison covers names, kinds, sizes and
  // order. Folders come first although the page has them last.
  for (const Entry& e : entries)
    seen.push_back(e.name + (e.is_dir() ? "/" : ":" + std::to_string(e.size)));
  EXPECT_EQ(seen, (std::vector<std::string>{"sub/", "a.txt:12", ".hidden:0", "neg:0", "nosize:0"}));
  EXPECT_EQ(entries[0].path, "/b/dir/sub");
  EXPECT_EQ(entries[1].path, "/b/dir/a.txt");
  EXPECT_EQ(entries[1].modified, 1704164645);
  EXPECT_TRUE(entries[2].hidden);
  // The token comes back with its reference decoded, as it has to be sent to the service in its
  // real form.
  EXPECT_EQ(s3_next_token(page), "t&1");
  // Only the exact text "true" means that more pages follow, even when a token is present.
  for (std::string_view truncated : {"True", "1"}) {
    const std::string other = "<R><IsTruncated>" + std::string(truncated) +
                              "</IsTruncated><NextContinuationToken>t</NextContinuationToken></R>";
    EXPECT_FALSE(s3_next_token(other)) << truncated;
  }
  // Truncated but without a token also gives no next page, as there is nothing to ask for it with.
  EXPECT_FALSE(s3_next_token("<R><IsTruncated>true</IsTruncated></R>"));
}

// A listing that never ends: new tokens forever (with entries, or empty pages) stops at the limit
// with the same words as an SFTP listing; a token sent again stops at once, however far back.
TEST(S3Listing, PagesStopAtTheEntryLimitOrARepeatedToken) {
  // These pages hold no entries of their own; the number of entries is the second argument of
  // `after`.
  const auto page = [](std::string_view token) {
    return "<R><IsTruncated>true</IsTruncated><NextContinuationToken>" + std::string(token) +
           "</NextContinuationToken></R>";
  };
  const std::string last = "<R><IsTruncated>false</IsTruncated></R>";
  {
    // The limit itself is allowed: 4 + 6 makes 10 and passes, and one more entry makes 11 and
    // fails.
    S3ListingPages pages("/b/dir/", 10);
    EXPECT_EQ(pages.after(page("t1"), 4), "t1");
    EXPECT_EQ(pages.after(page("t2"), 6), "t2");
    auto over = pages.after(page("t3"), 1);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind, CoreError::Kind::Protocol);
    EXPECT_EQ(over.error().detail, "/b/dir/ lists more than 10 entries");
  }
  {
    // Three empty pages fit a limit of 3 and the fourth does not, so a service that sends only
    // empty pages is stopped too.
    S3ListingPages pages("/b/", 3);
    EXPECT_TRUE(pages.after(page("e1"), 0));
    EXPECT_TRUE(pages.after(page("e2"), 0));
    EXPECT_TRUE(pages.after(page("e3"), 0));
    EXPECT_FALSE(pages.after(page("e4"), 0)) << "empty pages count";
  }
  {
    // Three entries are far below 100, so only the repeated token can be the cause of the failure.
    S3ListingPages pages("/b/", 100);
    EXPECT_EQ(pages.after(page("a"), 1), "a");
    EXPECT_EQ(pages.after(page("b"), 1), "b");
    auto again = pages.after(page("a"), 1);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().detail, "the storage service repeated a listing page of /b/");
  }
  S3ListingPages whole("/b/");
  // Two layers of result: the outer success says the page was accepted, the empty value inside it
  // that the listing is complete.
  auto end = whole.after(last, 1000);
  ASSERT_TRUE(end);
  EXPECT_FALSE(*end);
}

TEST(S3Listing, BucketsOfAListBucketsReply) {
  // Of five buckets two remain: the one without a name and those named ".." and "a/b" are dropped.
  const std::string reply =
      "<ListAllMyBucketsResult><Buckets>"
      "<Bucket><Name>one</Name><CreationDate>2024-01-02T03:04:05.000Z</CreationDate></Bucket>"
      "<Bucket><CreationDate>2024-01-02T03:04:05.000Z</CreationDate></Bucket>"
      "<Bucket><Name>two</Name></Bucket>"
      "<Bucket><Name>..</Name></Bucket><Bucket><Name>a/b</Name></Bucket>"
      "</Buckets></ListAllMyBucketsResult>";
  const std::vector<Entry> buckets = s3_parse_buckets(reply);
  ASSERT_EQ(buckets.size(), 2u);
  EXPECT_EQ(buckets[0].path, "/one");
  EXPECT_EQ(buckets[0].modified, 1704164645);
  EXPECT_TRUE(buckets[0].is_dir());
  EXPECT_EQ(buckets[1].name, "two");
  // A missing date stays unset and does not become time 0.
  EXPECT_FALSE(buckets[1].modified);
}

}  // namespace
}  // namespace zav::s3
