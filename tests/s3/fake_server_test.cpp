// S3Fs against our own small server, for what s3rver never answers: error documents and 503s on
// real requests, a failed completion inside a 200, parts without ETag, cancels mid-upload, a 200
// to a resumed download, repeated continuation tokens, and keys that must never reach the log.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "core/fs/s3/s3_ranges.hpp"
#include "core/io/memory_stream.hpp"
#include "core/net/http_helpers.hpp"
#include "tests/s3/fake_s3.hpp"
#include "tests/s3/s3_env.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/pattern_stream.hpp"

namespace zav::test {
namespace {

using s3::kS3PartSize;
using s3::S3Site;

constexpr std::string_view kSecret = "fake-secret-Zq81";

// The texts go in unescaped, so callers must pass ones without XML markup.
std::string error_doc(std::string_view code, std::string_view message) {
  return "<Error><Code>" + std::string(code) + "</Code><Message>" + std::string(message) +
         "</Message></Error>";
}

// A plain substring search of the raw target: escapes must be written as sent, and "token=t1"
// would also match "token=t10".
bool has_query(const FakeRequest& r, std::string_view part) {
  return r.target.find(part) != std::string::npos;
}

// Each test starts its own FakeS3 with a handler and drives an S3Fs against it through run().
// args_for() feeds S3Fs::connect, which sends a probe, while fs_for() builds the object directly,
// so the recorded requests are just those of the operation under test.
class FakeServer : public ::testing::Test, public TaskRunner {
 protected:
  S3ConnectArgs args_for(const FakeS3& server) {
    S3ConnectArgs args;
    args.endpoint = server.endpoint();
    args.scheme = "http";
    args.region = "us-east-1";
    args.access_key = "AKFAKE";
    args.secret_key = std::string(kSecret);
    args.client = *build_http_client(runtime().executor(), std::chrono::seconds(5));
    return args;
  }
  std::shared_ptr<S3Fs> fs_for(const FakeS3& server) {
    S3ConnectArgs a = args_for(server);
    return std::make_shared<S3Fs>(
        S3Site{a.endpoint, a.region, a.access_key, a.secret_key, a.scheme, false, a.client});
  }
  // Stays uncancelled. The multipart test, which does cancel, makes a token of its own for each
  // case.
  CancellationToken token_;
};

TEST_F(FakeServer, TheProbeConnectsOnlyOnASuccessStatus) {
  struct Case {
    int status;
    std::string body;
    std::optional<std::string> error;
  };
  // The two 403 rows differ in their error code alone and expect different errors, so the code in
  // the body has to be read as well as the status.
  const std::vector<Case> cases = {
      {200, "<ListAllMyBucketsResult/>", std::nullopt},
      {403, error_doc("AccessDenied", "Access Denied"), "permission denied: //: Access Denied"},
      {403, error_doc("InvalidAccessKeyId", "unknown key"),
       "authentication failed: the storage service rejected the access key or secret"},
      {503, error_doc("SlowDown", "Please reduce your request rate."),
       "connection error: storage service error 503: Please reduce your request rate."},
  };
  for (const Case& c : cases) {
    FakeS3 server([&](const FakeRequest&) { return FakeReply{c.status, {}, c.body}; });
    auto fs = run(S3Fs::connect(args_for(server)));
    EXPECT_EQ(fs.has_value(), !c.error) << c.status;
    if (!fs && c.error) {
      EXPECT_EQ(fs.error().message(), *c.error);
    }
    const auto seen = server.requests();
    // One request even for the 503: the probe is not repeated.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].target, "/");
    EXPECT_TRUE(seen[0].headers.at("authorization").starts_with("AWS4-HMAC-SHA256 Credential=AKFAKE/"));
  }
}

TEST_F(FakeServer, ErrorRepliesOfOperationsKeepTheirKinds) {
  // The method selects the reply, so each operation below meets a different failure: stat sends
  // HEAD, remove_file DELETE, and list falls through to the 503.
  FakeS3 server([](const FakeRequest& r) {
    if (r.method == "HEAD") return FakeReply{403, {}, ""};
    // Status and code disagree here, and the NotFound expected below shows that the 404 wins over
    // AccessDenied.
    if (r.method == "DELETE") return FakeReply{404, {}, error_doc("AccessDenied", "x")};
    return FakeReply{503, {}, error_doc("SlowDown", "slow down")};
  });
  auto fs = fs_for(server);
  auto st = run(fs->stat("/b/k"));
  ASSERT_FALSE(st);
  // A HEAD reply has no error document, so the message is built from the status line.
  EXPECT_EQ(st.error().message(), "permission denied: /b/k: 403 Forbidden");
  EXPECT_EQ(server.requests().size(), 1u);  // a refused HEAD is not followed by a listing
  auto rm = run(fs->remove_file("/b/k"));
  ASSERT_FALSE(rm);
  EXPECT_EQ(rm.error().kind, CoreError::Kind::NotFound);
  auto ls = run(fs->list("/b"));
  ASSERT_FALSE(ls);
  EXPECT_EQ(ls.error().message(), "connection error: storage service error 503: slow down");
  EXPECT_TRUE(ls.error().retryable());
}

// Folder markers and empty files go without a body; some services answer those 500 untyped.
TEST_F(FakeServer, PutsWithoutABodyCarryAContentType) {
  FakeS3 server([](const FakeRequest&) { return FakeReply{200, {{"etag", "\"e\""}}, ""}; });
  auto fs = fs_for(server);
  ASSERT_TRUE(run(fs->mkdir("/b/folder")));
  SpanSource empty(std::span<const std::uint8_t>{});
  ASSERT_TRUE(run(fs->upload("/b/empty.txt", 0, empty, token_)));
  const auto seen = server.requests();
  int puts = 0;
  for (const FakeRequest& r : seen) {
    if (r.method != "PUT") continue;
    ++puts;
    // A missing header becomes an empty string, which fails with the target printed, where at()
    // alone would throw.
    EXPECT_EQ(r.headers.count("content-type") ? r.headers.at("content-type") : "", "application/octet-stream")
        << r.target;
  }
  // Without this count the loop would pass even if no PUT had been sent: one is for the folder
  // marker and one for the empty file.
  EXPECT_EQ(puts, 2);
}

// Without a repeat, the first page gives a and t1, the page for t1 gives b and t2, and the page
// for t2 gives c and ends the listing: three entries from three requests. With a repeat, the page
// for t1 names t1 again. The listing must then fail after two requests, neither looping nor
// passing off a and b as the whole bucket.
TEST_F(FakeServer, PagingFollowsTokensAndStopsWhenOneRepeats) {
  for (bool repeat : {false, true}) {
    FakeS3 server([&](const FakeRequest& r) {
      std::string page = "<ListBucketResult><Prefix></Prefix>";
      if (!has_query(r, "continuation-token")) {
        page +=
            "<IsTruncated>true</IsTruncated><NextContinuationToken>t1</NextContinuationToken>"
            "<Contents><Key>a</Key><Size>1</Size></Contents>";
      } else if (has_query(r, "continuation-token=t1")) {
        page += "<IsTruncated>true</IsTruncated><NextContinuationToken>" + std::string(repeat ? "t1" : "t2") +
                "</NextContinuationToken><Contents><Key>b</Key><Size>1</Size></Contents>";
      } else {
        page += "<IsTruncated>false</IsTruncated><Contents><Key>c</Key><Size>1</Size></Contents>";
      }
      return FakeReply{200, {}, page + "</ListBucketResult>"};
    });
    auto fs = fs_for(server);
    auto listed = run(fs->list("/b"));
    if (!repeat) {
      ASSERT_TRUE(listed) << listed.error().message();
      EXPECT_EQ(listed->size(), 3u);
      EXPECT_EQ(server.requests().size(), 3u);
      EXPECT_TRUE(has_query(server.requests()[0], "list-type=2&prefix="));
    } else {
      ASSERT_FALSE(listed);
      EXPECT_EQ(listed.error().kind, CoreError::Kind::Protocol);
      EXPECT_EQ(server.requests().size(), 2u);
    }
  }
}

// Every case resumes at offset 4 of a ten-byte object. A 206 for bytes 4-9 fits. A 200 carries the
// object from its start, and a 206 for bytes 0-9 says it starts at 0; writing either at offset 4
// would corrupt the file.
TEST_F(FakeServer, ResumedDownloadNeedsAPartialReplyAtTheOffset) {
  struct Case {
    int status;
    std::string content_range;
    bool ok;
  };
  for (const Case& c :
       {Case{206, "bytes 4-9/10", true}, Case{200, "", false}, Case{206, "bytes 0-9/10", false}}) {
    FakeS3 server([&](const FakeRequest&) {
      FakeReply reply{c.status, {}, c.status == 200 ? "0123456789" : "456789"};
      // The 200 case leaves the header out altogether instead of sending an empty one.
      if (!c.content_range.empty()) reply.headers.emplace_back("Content-Range", c.content_range);
      return reply;
    });
    auto fs = fs_for(server);
    BufferSink sink;
    auto got = run(fs->download("/b/k", 4, sink, token_));
    EXPECT_EQ(got.has_value(), c.ok) << c.status << " " << c.content_range;
    if (!c.ok) {
      EXPECT_EQ(got.error().kind, CoreError::Kind::Protocol);
      EXPECT_TRUE(sink.bytes().empty());  // nothing of the wrong bytes reaches the file
    }
    EXPECT_EQ(server.requests().at(0).headers.at("range"), "bytes=4-");
  }
}

// The pieces after a large download's first reply ask for the object that reply came from (If-Match
// on its ETag, else If-Unmodified-Since on its Last-Modified, else no pieces at all: one reply), and
// a refusal (the object changed) fails the download with only the bytes before the refused piece.
TEST_F(FakeServer, PiecesOfALargeDownloadAskForTheObjectTheFirstReplyCameFrom) {
  // Three full ranges and ten bytes: the first reply supplies one range, and three pieces follow,
  // the last of them ten bytes long.
  const std::uint64_t size = s3::kS3RangeSize * 3 + 10;
  std::string object(size, '\0');
  // i * 7 alone would repeat every 26 bytes. The i / 4099 term shifts the letters by one every
  // 4099 bytes, which breaks up that repeat and helps the comparisons below notice a piece written
  // in the wrong place.
  for (std::uint64_t i = 0; i < size; ++i)
    object[i] = static_cast<char>('a' + (i * 7 + i / 4099) % 26);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> names;  // what the first reply says of the object
    std::string condition;                                   // the header each piece must carry
    bool refuse_third = false;
  };
  const std::string when = "Fri, 01 Jan 2027 10:00:00 GMT";
  const Case cases[] = {{"etag", {{"ETag", "\"v1\""}}, "if-match"},
                        {"time", {{"Last-Modified", when}}, "if-unmodified-since"},
                        {"neither", {}, ""},
                        {"changed", {{"ETag", "\"v1\""}}, "if-match", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handler refers to the loop's locals and runs on server threads. They are declared before
    // the server, whose destructor joins those threads, so they outlive every call.
    FakeS3 server([&](const FakeRequest& r) {
      auto range = r.headers.find("range");
      // The opening request has no Range header and is offered the whole object with a 200. The
      // requests for pieces carry one and go on to the code below.
      if (range == r.headers.end()) {
        FakeReply whole{200, c.names, object};
        return whole;
      }
      std::uint64_t from = 0, to = 0;
      // Both ends are inclusive, hence the + 1 in the length of the part below.
      std::sscanf(range->second.c_str(), "bytes=%lu-%lu", &from, &to);
      // Refuses the pieces of the third and fourth ranges. The second range is still served, so
      // the download fails with some good pieces already in.
      if (c.refuse_third && from >= 2 * s3::kS3RangeSize)
        return FakeReply{412,
                         {},
                         "<Error><Code>PreconditionFailed</Code><Message>At least one of the pre-conditions "
                         "you specified did not hold</Message></Error>"};
      FakeReply part{206, c.names, object.substr(from, to - from + 1)};
      part.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", from, to, size));
      return part;
    });
    auto fs = fs_for(server);
    BufferSink bytes;
    auto got = run(fs->download("/b/k", 0, bytes, token_));
    const auto sent = server.requests();
    if (c.refuse_third) {
      ASSERT_FALSE(got);
      EXPECT_NE(got.error().message().find("PreconditionFailed"), std::string::npos) << got.error().message();
      // The first reply's range and the one served piece. Since pieces are fetched two at a time,
      // this also shows that nothing is written past the gap a refused piece leaves.
      EXPECT_EQ(bytes.bytes().size(), 2 * s3::kS3RangeSize);
      EXPECT_TRUE(std::equal(bytes.bytes().begin(), bytes.bytes().end(), object.begin()));
      continue;
    }
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, size);
    ASSERT_EQ(bytes.bytes().size(), size);
    EXPECT_TRUE(std::equal(bytes.bytes().begin(), bytes.bytes().end(), object.begin()));
    if (c.condition.empty()) {
      EXPECT_EQ(sent.size(), 1u);
      continue;
    }
    // The pieces go two at a time, so the server may see them in either order.
    ASSERT_EQ(sent.size(), 4u);
    // Sets, because the order of arrival is not fixed. The last piece, i = 3, ends at min(size, 4
    // ranges) - 1, which is the object's last byte.
    std::set<std::string> ranges, wanted;
    for (std::size_t i = 1; i < sent.size(); ++i) {
      // The value from the first reply must come back unchanged, including the quotes around an
      // ETag.
      EXPECT_EQ(sent[i].headers.at(c.condition), c.names[0].second);
      ranges.insert(sent[i].headers.at("range"));
      wanted.insert(
          fmt::format("bytes={}-{}", i * s3::kS3RangeSize, std::min(size, (i + 1) * s3::kS3RangeSize) - 1));
    }
    EXPECT_EQ(ranges, wanted);
  }
}

// A multipart upload against a server whose part and completion replies the case chooses.
struct UploadCase {
  std::string name;
  // When false, a part is answered 200 but without the ETag that the completion request has to
  // list.
  bool part_etag = true;
  int part_status = 200;
  std::string completion;  // the 200 completion body
  // The handler cancels the token itself while it answers the first PUT, so the cancel lands in
  // the middle of the upload.
  bool cancel_after_first_part = false;
  // Empty means the upload must succeed and send no abort.
  std::optional<CoreError::Kind> error;
};

// Each case runs a whole upload: a POST to start it, a PUT for each part, then a POST to complete
// it or a DELETE to abort it. However it fails, even through an error document inside a 200
// completion, exactly one abort must be sent, because S3 keeps the parts of an unfinished upload
// until it is aborted.
TEST_F(FakeServer, MultipartFailuresAbortTheUpload) {
  const std::vector<UploadCase> cases = {
      {"completes", true, 200, "<CompleteMultipartUploadResult/>", false, std::nullopt},
      {"error inside 200", true, 200, error_doc("InternalError", "failed"), false,
       CoreError::Kind::Connection},
      {"part without etag", false, 200, "", false, CoreError::Kind::Protocol},
      {"part refused", true, 403, "", false, CoreError::Kind::Permission},
      {"cancelled", true, 200, "", true, CoreError::Kind::Cancelled},
  };
  for (const UploadCase& c : cases) {
    SCOPED_TRACE(c.name);
    CancellationToken token;
    // Atomic because parts may arrive on several connections, each served by its own thread.
    std::atomic<int> parts{0};
    FakeS3 server([&](const FakeRequest& r) {
      // Tested before the general POST branch below, which would otherwise answer the start of the
      // upload with the completion body.
      if (r.method == "POST" && has_query(r, "uploads="))
        return FakeReply{
            // The id is up&1, escaped for XML. The client has to decode it here and percent-encode
            // it in later queries, which is why the checks look for uploadId=up%261.
            200,
            {},
            "<InitiateMultipartUploadResult><UploadId>up&amp;1</UploadId></InitiateMultipartUploadResult>"};
      if (r.method == "PUT") {
        if (++parts == 1 && c.cancel_after_first_part) token.cancel();
        if (c.part_status != 200) return FakeReply{c.part_status, {}, error_doc("AccessDenied", "no")};
        FakeReply reply{200, {}, ""};
        // The < and > in the ETag make the client escape it in the completion body.
        if (c.part_etag) reply.headers.emplace_back("ETag", "\"e<" + std::to_string(parts.load()) + ">\"");
        return reply;
      }
      if (r.method == "POST") return FakeReply{200, {}, c.completion};
      // What is left is the DELETE that aborts the upload.
      return FakeReply{204, {}, ""};
    });
    auto fs = fs_for(server);
    // Two full parts and five more bytes make three parts, so the completion must list part 3 and
    // no part 4.
    PatternSource source(2 * kS3PartSize + 5);
    auto sent = run(fs->upload("/b/big", 0, source, token));
    const auto seen = server.requests();
    const auto aborts = std::count_if(seen.begin(), seen.end(), [](const FakeRequest& r) {
      return r.method == "DELETE" && has_query(r, "uploadId=up%261");
    });
    if (!c.error) {
      ASSERT_TRUE(sent) << sent.error().message();
      EXPECT_EQ(*sent, 2 * kS3PartSize + 5);
      EXPECT_EQ(aborts, 0);
      // With no abort, the completion is the last request. Its first Part is expected at position
      // 25, the length of the opening CompleteMultipartUpload tag, so nothing may come before it.
      const FakeRequest& done = seen.back();
      EXPECT_EQ(done.method, "POST");
      EXPECT_TRUE(has_query(done, "uploadId=up%261"));
      // Every part once, in order, ETags escaped.
      EXPECT_EQ(done.body.find("<Part><PartNumber>1</PartNumber><ETag>&quot;e&lt;"), 25u) << done.body;
      EXPECT_NE(done.body.find("<PartNumber>3</PartNumber>"), std::string::npos);
      EXPECT_EQ(done.body.find("<PartNumber>4</PartNumber>"), std::string::npos);
    } else {
      ASSERT_FALSE(sent);
      EXPECT_EQ(sent.error().kind, *c.error) << sent.error().message();
      EXPECT_EQ(aborts, 1);
    }
  }
}

// With virtual hosting the bucket becomes part of the host name, so a name that does not fit there
// must end in a Path error with no request sent.
TEST_F(FakeServer, ABucketNameUnfitForAHostNameIsRefusedBeforeSending) {
  FakeS3 server([](const FakeRequest&) { return FakeReply{200, {}, ""}; });
  auto fs = fs_for(server);
  // Copied from a working site, so the hosting style is all that differs.
  S3Site site = fs->site();
  site.virtual_hosted = true;
  S3Fs hosted(site);
  // An upper-case letter, an underscore, a name that is too short, and an @, which in a URL would
  // make the text before it user information and the rest the host.
  for (std::string bucket : {"Upper", "a_b", "x", "evil@host"}) {
    auto r = run(hosted.stat("/" + bucket + "/k"));
    ASSERT_FALSE(r) << bucket;
    EXPECT_EQ(r.error().kind, CoreError::Kind::Path) << bucket;
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FakeServer, TheSecretNeverReachesTheLogOrAnErrorText) {
  LogCapture capture;
  // Trace lets the most detailed events through to the capture, so the search below covers them
  // too. The filter goes back to info at the end, as it would otherwise stay in force for later
  // tests.
  log::set_filter(*log::Filter::parse("trace"));
  FakeS3 server([](const FakeRequest&) {
    // A refused signature is the case in which an error text might be tempted to quote what was
    // signed.
    return FakeReply{403, {}, error_doc("SignatureDoesNotMatch", "bad")};
  });
  auto fs = run(S3Fs::connect(args_for(server)));
  ASSERT_FALSE(fs);
  EXPECT_EQ(fs.error().message().find(kSecret), std::string::npos);
  for (const CapturedEvent& e : capture.events()) {
    EXPECT_EQ(e.message.find(kSecret), std::string::npos) << e.message;
    // The request's signature, which is computed from the secret, must stay out of the log as
    // well.
    EXPECT_EQ(e.message.find("Signature="), std::string::npos) << e.message;
  }
  log::set_filter(*log::Filter::parse("info"));
}

}  // namespace
}  // namespace zav::test
