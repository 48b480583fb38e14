// media_response over this machine's files, a session of our own in-memory backend (to see which
// calls reach the backend) and a real SFTP session.
#include <gtest/gtest.h>

#include "core/net/uri_encode.hpp"
#include "tests/media/media_fixture.hpp"
#include "tests/support/memory_fs.hpp"

namespace zav::test {
namespace {

using desktop::MediaResponse;

// A key is the session id, "|" and the path, percent-encoded. Nothing before the "|" means a file
// on this machine.
std::string local_key(const std::string& path) {
  return uri_encode("|" + path, true);
}

class MediaResponseTest : public MediaFixture {};

TEST_F(MediaResponseTest, WholeFileHeadersInOrder) {
  const std::string path = local_file("photo.PNG", 10000);
  MediaResponse r = respond(local_key(path));
  EXPECT_EQ(r.status, 200);
  // Comparing the whole list checks the order of the headers and that there are no others. The
  // upper-case .PNG still gives image/png.
  const std::vector<std::pair<std::string, std::string>> want{
      {"content-type", "image/png"},
      {"accept-ranges", "bytes"},
      {"content-length", "10000"},
      {"cache-control", "no-store"},
      {"access-control-allow-origin", "zav://localhost"}};
  EXPECT_EQ(r.headers, want);
  EXPECT_EQ(r.body, pattern_bytes(0, 10000));
}

TEST_F(MediaResponseTest, RangesOfATenThousandByteFile) {
  const std::string key = local_key(local_file("clip.mp4", 10000));
  struct Case {
    const char* range;
    int status;
    std::uint64_t start;
    std::uint64_t count;
    const char* content_range;
  };
  // "-500" counts from the end: 10000 - 500 = 9500. "-20000" asks for more than there is and gets
  // the whole file. Of two ranges only the first is answered. The last byte is 9999, so a start of
  // 10000 is already outside. A reversed range or a unit in the wrong case is answered with 416
  // too, not with the whole file.
  const Case cases[] = {
      {"bytes=0-", 206, 0, 10000, "bytes 0-9999/10000"},
      {"bytes=9000-", 206, 9000, 1000, "bytes 9000-9999/10000"},
      {"bytes=-500", 206, 9500, 500, "bytes 9500-9999/10000"},
      {"bytes=-20000", 206, 0, 10000, "bytes 0-9999/10000"},
      {"bytes=0-99, 200-299", 206, 0, 100, "bytes 0-99/10000"},
      {"bytes=10000-", 416, 0, 0, "bytes */10000"},
      {"bytes=-0", 416, 0, 0, "bytes */10000"},
      {"bytes=5-2", 416, 0, 0, "bytes */10000"},
      {"Bytes=0-9", 416, 0, 0, "bytes */10000"},
  };
  for (const Case& c : cases) {
    MediaResponse r = respond(key, c.range);
    EXPECT_EQ(r.status, c.status) << c.range;
    EXPECT_EQ(header(r, "content-range"), c.content_range) << c.range;
    // For 416 the count is 0, so this also checks that the body is empty.
    EXPECT_EQ(r.body, pattern_bytes(c.start, c.count)) << c.range;
    if (c.status == 416) {
      const std::vector<std::pair<std::string, std::string>> want{
          {"content-range", c.content_range}, {"access-control-allow-origin", "zav://localhost"}};
      EXPECT_EQ(r.headers, want);
    }
  }
}

TEST_F(MediaResponseTest, LargeFileLimits) {
  // 104857600 bytes is 100 MiB; as a sparse file it can be that long without its zeros being
  // written out.
  const std::string key = local_key(local_file("big.webm", 104857600, true));
  EXPECT_EQ(respond(key).status, 413);
  EXPECT_EQ(respond(key).body, "file is too large to preview whole");
  // A range without an end gets at most 2 MiB (2097152 bytes), one with an end at most 16 MiB
  // (16777216). The content-range names the shortened end, 16777215, so the player knows where to
  // go on.
  EXPECT_EQ(respond(key, "bytes=0-").body.size(), 2097152u);
  MediaResponse all = respond(key, "bytes=0-104857599");
  EXPECT_EQ(all.body.size(), 16777216u);
  EXPECT_EQ(header(all, "content-range"), "bytes 0-16777215/104857600");
}

TEST_F(MediaResponseTest, EmptyFile) {
  const std::string key = local_key(local_file("empty.wav", 0));
  MediaResponse whole = respond(key);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(header(whole, "content-length"), "0");
  // An empty file has no byte 0, so even "bytes=0-" can't be met, while the whole file is a normal
  // answer of length 0.
  MediaResponse ranged = respond(key, "bytes=0-");
  EXPECT_EQ(ranged.status, 416);
  EXPECT_EQ(header(ranged, "content-range"), "bytes */0");
}

TEST_F(MediaResponseTest, SvgIsSandboxed) {
  MediaResponse r = respond(local_key(local_file("drawing.svg", 10)));
  EXPECT_EQ(r.status, 200);
  // An SVG opened as a document can run scripts, which sandbox turns off. Plain images don't get
  // the header.
  EXPECT_EQ(header(r, "content-security-policy"), "sandbox");
  EXPECT_EQ(header(respond(local_key(local_file("a.png", 10))), "content-security-policy"), "<none>");
}

TEST_F(MediaResponseTest, RefusalsAsPlainTextResponses) {
  // The file must exist, so that the key without a "|" is refused for its form and not because
  // nothing is there.
  local_file("photo.png", 10);
  struct Case {
    std::string key;
    int status;
    std::string body;
  };
  // The order of the checks shows here: photo.tiff and noextension don't exist either, yet give
  // 415 and not 404, so the ending is looked at before the disk. %FF decodes to a byte that is
  // never valid in UTF-8.
  const std::vector<Case> cases{
      {"%7C" + uri_encode(dir_.str(), true) + "/photo.tiff", 415, "not a previewable file"},
      {"%7C" + uri_encode(dir_.str(), true) + "/noextension", 415, "not a previewable file"},
      {"%FF%7C/a.png", 400, "bad address"},
      {uri_encode(dir_.str(), true) + "/photo.png", 400, "bad address"},
      {"%7Cphoto.png", 400, "bad address"},  // a relative local path
      {"%7C" + uri_encode(dir_.str(), true) + "/missing.png", 404, "file not found"},
      {"no-such-session%7C/a.png", 410, "this session is no longer connected"},
  };
  for (const Case& c : cases) {
    MediaResponse r = respond(c.key);
    EXPECT_EQ(r.status, c.status) << c.key;
    EXPECT_EQ(r.body, c.body) << c.key;
    const std::vector<std::pair<std::string, std::string>> want{
        {"content-type", "text/plain; charset=utf-8"}, {"access-control-allow-origin", "zav://localhost"}};
    EXPECT_EQ(r.headers, want) << c.key;
  }
}

TEST_F(MediaResponseTest, SessionSizeAskedOnceAndOnlyTheRangeRead) {
  auto fs = MemoryFs::make();
  fs->add_file("/pics/a.jpg", pattern_bytes(0, 5000));
  add_session("s1", fs);
  MediaResponse first = respond("s1%7C/pics/./a.jpg", "bytes=100-199");
  EXPECT_EQ(first.status, 206);
  EXPECT_EQ(first.body, pattern_bytes(100, 100));
  MediaResponse second = respond("s1%7C/pics/./a.jpg", "bytes=4000-");
  EXPECT_EQ(second.body, pattern_bytes(4000, 1000));
  // The second request takes the size from the cache, so there is one Stat for two reads. Both
  // requests must use the same key for that.
  EXPECT_EQ(fs->count(FsOp::Stat), 1u);
  EXPECT_EQ(fs->count(FsOp::Preview), 2u);
  EXPECT_EQ(fs->count(FsOp::Download), 0u);

  // The size is still cached, so the failure meets the read itself. It becomes a 502 with the
  // backend's reason in the body.
  fs->fail_next(FsOp::Preview, CoreError::connection("link dropped"));
  MediaResponse failed = respond("s1%7C/pics/./a.jpg", "bytes=0-9");
  EXPECT_EQ(failed.status, 502);
  EXPECT_NE(failed.body.find("link dropped"), std::string::npos) << failed.body;
}

TEST_F(MediaResponseTest, SizeCacheAgeAndOverflow) {
  using namespace std::chrono;
  desktop::SizeCache cache;
  const auto t0 = steady_clock::now();
  // The time is passed in, so the test needs no waiting: an entry holds at 29.9 seconds and is too
  // old at exactly 30.
  desktop::remember_size(cache, "k", 7, t0);
  EXPECT_EQ(desktop::cached_size(cache, "k", t0 + seconds(29) + milliseconds(900)), 7u);
  EXPECT_EQ(desktop::cached_size(cache, "k", t0 + seconds(30)), std::nullopt);
  for (int i = 0; i < 500; ++i)
    desktop::remember_size(cache, "key" + std::to_string(i), 1, t0);
  // "k" and the 500 keys make 501, so looking up an entry that is too old doesn't remove it. The
  // next insertion finds more than 500 and empties the cache first, leaving only the new entry.
  EXPECT_EQ(cache.sizes.size(), 501u);
  desktop::remember_size(cache, "one more", 2, t0);
  EXPECT_EQ(cache.sizes.size(), 1u);
  EXPECT_EQ(desktop::cached_size(cache, "one more", t0), 2u);
}

TEST_F(MediaResponseTest, SftpSessionRangedRead) {
  Profile site = sftp_site("media-sftp");
  const std::string id = open_session(site.id);
  ASSERT_FALSE(id.empty());
  // The file is written locally and read back through the session by the same path, which works
  // because the test's server sees this machine's disk.
  const std::string path = local_file("remote.mov", 300000);
  MediaResponse r = respond(id + "%7C" + uri_encode(path, true), "bytes=123456-123999");
  EXPECT_EQ(r.status, 206);
  EXPECT_EQ(header(r, "content-type"), "video/quicktime");
  EXPECT_EQ(header(r, "content-range"), "bytes 123456-123999/300000");
  // Both ends of a range are included: 123999 - 123456 + 1 = 544 bytes.
  EXPECT_EQ(r.body, pattern_bytes(123456, 544));
}

}  // namespace
}  // namespace zav::test
