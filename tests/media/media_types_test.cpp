// Which files are previewable, and which bytes a Range value asks for.
#include <gtest/gtest.h>

#include "desktop/media/media_types.hpp"

namespace zav::desktop {
namespace {

// A path counts as previewable only through the extension of its last component: "/dir.png/file"
// has its dot in a directory name and "a.mp" holds only the start of a known extension. A bare
// "png" is found without any dot.
TEST(MimeForExtension, KnownTypesIgnoringCase) {
  struct Case {
    const char* path;
    const char* mime;  // nullptr: not previewable
  };
  const Case cases[] = {
      {"photo.PNG", "image/png"},
      {"/a/b.JfIf", "image/jpeg"},
      {"x.svg", "image/svg+xml"},
      {"clip.m4v", "video/mp4"},
      {"song.flac", "audio/flac"},
      {"a.ico", "image/x-icon"},
      {"photo.tiff", nullptr},
      {"noextension", nullptr},
      {"/dir.png/file", nullptr},
      {"a.mp", nullptr},
      {"a.", nullptr},
      {"png", "image/png"},
  };
  for (const Case& c : cases) {
    auto mime = mime_for_extension(c.path);
    if (c.mime)
      EXPECT_EQ(mime.value_or("none"), c.mime) << c.path;
    else
      EXPECT_FALSE(mime) << c.path;
  }
}

TEST(NeedsSandbox, ScriptableTypesOnly) {
  // SVG is listed here although it is also a previewable image, so an image/ prefix alone must not
  // decide the answer.
  EXPECT_TRUE(needs_sandbox("image/svg+xml"));
  EXPECT_TRUE(needs_sandbox("text/html"));
  EXPECT_FALSE(needs_sandbox("image/png"));
}

TEST(ParseRange, TenThousandByteFile) {
  struct Case {
    const char* value;
    std::optional<ByteRange> want;
  };
  // Both ends are inclusive: "bytes=-500" starts at 10000 - 500 = 9500 and ends at 9999. A suffix
  // longer than the file gives all of it, and of several ranges only the first is answered. An end
  // too large for 64 bits is refused, not clamped.
  const Case cases[] = {
      {"bytes=0-", ByteRange{0, 9999}},
      {"bytes=9000-", ByteRange{9000, 9999}},
      {"bytes=-500", ByteRange{9500, 9999}},
      {"bytes=-20000", ByteRange{0, 9999}},
      {"bytes=10000-", std::nullopt},
      {"bytes=-0", std::nullopt},
      {"bytes=5-2", std::nullopt},
      {"bytes=0-99, 200-299", ByteRange{0, 99}},
      {"Bytes=0-9", std::nullopt},
      {"  bytes= 3-4 ", ByteRange{3, 4}},
      {"bytes=+3-+4", ByteRange{3, 4}},
      {"bytes=+-4", std::nullopt},
      {"bytes=-", std::nullopt},
      {"bytes=a-4", std::nullopt},
      {"bytes=3", std::nullopt},
      {"bytes=0-99999999999999999999999", std::nullopt},
      {"bytes=18446744073709551615-", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_range(c.value, 10000), c.want) << c.value;
}

TEST(ParseRange, LargeFileAndEmptyFile) {
  // For this 100 MiB file an open range is cut to 2097152 bytes (2 MiB) and one with an explicit
  // end to 16777216 (16 MiB). The 10000-byte file above stays under both limits.
  const std::uint64_t size = 104857600;
  EXPECT_EQ(parse_range("bytes=0-", size), (ByteRange{0, 2097151}));
  EXPECT_EQ(parse_range("bytes=0-104857599", size), (ByteRange{0, 16777215}));
  // An empty file has no byte to name, so even "from 0" has no answer.
  EXPECT_EQ(parse_range("bytes=0-", 0), std::nullopt);
  EXPECT_EQ(parse_range("bytes=-5", 0), std::nullopt);
}

}  // namespace
}  // namespace zav::desktop
