// The pure parts of the FTP client on bytes: the reply reader (whole and split at every byte), the
// dialogue texts (227, 229, 257, FEAT, PORT, EPRT, command lines) and the listing parsers.
#include <gtest/gtest.h>

#include "core/fs/ftp/ftp_listing.hpp"
#include "core/fs/ftp/ftp_reply.hpp"
#include "core/fs/ftp/ftp_wire.hpp"
#include "tests/support/log_capture.hpp"

namespace zav::ftp {
namespace {

// Feeds the pieces to one reader and takes out the finished replies after each piece. Sharing the
// reader matters, because a line or block cut off in one piece is completed by the next.
std::vector<FtpReply> read_all(const std::vector<std::string>& pieces) {
  FtpReplyReader reader;
  std::vector<FtpReply> out;
  for (const auto& p : pieces) {
    reader.feed(p);
    // The outer optional is empty when more bytes are needed, while the inner result tells a good
    // reply from a malformed one. One piece can hold several replies, hence the loop.
    while (auto r = reader.next()) {
      EXPECT_TRUE(*r);
      if (!*r) return out;
      out.push_back(std::move(**r));
    }
  }
  return out;
}

TEST(FtpReplyReader, ReadsSingleAndMultiLineRepliesSplitAnywhere) {
  // The first block holds a line with its own code and a dash, which does not close it; only the
  // code followed by a space does. The 211 block mixes bare LF with CRLF, and the last reply is a
  // code with no text.
  const std::string stream =
      "220-Welcome\r\n  inner line\r\n220-not the end\r\n220 ready\r\n"
      "331 Password please\r\n"
      "211-Features:\n MLST type*;size*;\n UTF8\n211 End\n"
      "200\r\n";
  auto check = [](const std::vector<FtpReply>& got) {
    // Must be an ASSERT, because the lines below index up to got[3].
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].code, 220u);
    // The code and its separator are cut from the first and the last line only. Inner lines stay
    // as they came, including their leading spaces.
    EXPECT_EQ(got[0].text, "Welcome\n  inner line\n220-not the end\nready");
    EXPECT_EQ(got[1].code, 331u);
    EXPECT_EQ(got[1].text, "Password please");
    EXPECT_EQ(got[2].lines.size(), 4u);
    EXPECT_EQ(got[3].code, 200u);
    EXPECT_EQ(got[3].text, "");
  };
  check(read_all({stream}));
  // Every split point, and byte by byte.
  for (std::size_t cut = 1; cut < stream.size(); ++cut)
    check(read_all({stream.substr(0, cut), stream.substr(cut)}));
  std::vector<std::string> bytes;
  for (char c : stream)
    bytes.emplace_back(1, c);
  check(read_all(bytes));
}

TEST(FtpReplyReader, RefusesMalformedReplies) {
  // These have no code, a code of two digits, one of four digits, and a line of 70000 bytes
  // without an end. The last must fail at once, since waiting for its line break would let the
  // buffer grow without limit.
  for (const std::string& bad : std::vector<std::string>{"hello\r\n", "22 short\r\n", "2200 four digits\r\n",
                                                         std::string(70000, '2')}) {
    SCOPED_TRACE(bad.substr(0, 20));
    FtpReplyReader reader;
    reader.feed(bad);
    auto r = reader.next();
    // A malformed reply is a value that holds an error. An empty optional would mean "wait for
    // more" and leave the caller waiting on a broken stream.
    ASSERT_TRUE(r);
    ASSERT_FALSE(*r);
    EXPECT_EQ(r->error().message(), "protocol error: malformed server response");
  }
  // An unfinished reply waits for more.
  FtpReplyReader reader;
  reader.feed("230-still");
  EXPECT_FALSE(reader.next());
}

// A block's lines are held until it closes: its total is capped at a few MiB, well before the
// line count could be reached, and fed in pieces it fails as soon as the cap is passed.
TEST(FtpReplyReader, RefusesABlockPastItsTotalCap) {
  FtpReplyReader reader;
  reader.feed("211-start\r\n");
  // An inner line of 1003 bytes. It starts with a space, so it can never be read as the closing
  // line.
  const std::string line = " " + std::string(1000, 'x') + "\r\n";
  std::size_t fed = 0;
  std::optional<Result<FtpReply>> got;
  // The bound of twice the cap only ends the test if the reader never refuses.
  while (!got && fed < 2 * FtpReplyReader::kMaxReplyBytes) {
    reader.feed(line);
    fed += line.size();
    got = reader.next();
  }
  ASSERT_TRUE(got);
  ASSERT_FALSE(*got);
  EXPECT_EQ(got->error().message(), "protocol error: malformed server response");
  // Allows about one percent over the cap, so the refusal has to come within a few lines of
  // passing it and not at the end of the block.
  EXPECT_LE(fed, FtpReplyReader::kMaxReplyBytes / 100 * 101);
  // Just under the cap is still a reply.
  FtpReplyReader fits;
  std::string block = "211-start\r\n";
  // Stops at least 100 bytes short of the cap, which leaves room for the 9 bytes of the closing
  // line.
  while (block.size() + line.size() < FtpReplyReader::kMaxReplyBytes - 100)
    block += line;
  fits.feed(block + "211 end\r\n");
  auto whole = fits.next();
  ASSERT_TRUE(whole && *whole);
}

TEST(FtpWire, PassiveRepliesFoldersAndCommandLines) {
  // The delimiter can be another character than "|", as the next line shows. The two fields before
  // the port must be empty, and port 0 is refused because nothing can be connected to there.
  EXPECT_EQ(parse_epsv_port("Entering Extended Passive Mode (|||6446|)"), 6446);
  EXPECT_EQ(parse_epsv_port("ok (!!!21!)"), 21);
  EXPECT_FALSE(parse_epsv_port("Entering Extended Passive Mode (|||0|)"));
  EXPECT_FALSE(parse_epsv_port("Entering Extended Passive Mode (|1|2|)"));
  EXPECT_FALSE(parse_epsv_port("no port"));

  auto p = parse_pasv("Entering Passive Mode (192,168,1,20,19,137).");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->address.to_string(), "192.168.1.20");
  // The last two numbers are the high and low byte of the port: 19 * 256 + 137 = 5001.
  EXPECT_EQ(p->port, 19 * 256 + 137);
  // Some replies leave out the parentheses, so the six numbers are found without them. Here the
  // port is 4 * 256 + 1 = 1025.
  auto bare = parse_pasv("=127,0,0,1,4,1");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->port, 1025);
  // 300 does not fit in a byte, and the next reply has five numbers instead of six. Both are
  // refused and not cut down to something usable.
  EXPECT_FALSE(parse_pasv("Entering Passive Mode (300,1,1,1,1,1)"));
  EXPECT_FALSE(parse_pasv("Entering Passive Mode (1,2,3,4,5)"));

  // Inside the quoted path a doubled quote stands for one quote, and only a single quote ends it.
  // The words after the closing quote are ignored.
  EXPECT_EQ(parse_257_path("\"/home/a \"\"b\"\"\" is the current directory"), "/home/a \"b\"");
  EXPECT_EQ(parse_257_path("\"/\""), "/");
  EXPECT_FALSE(parse_257_path("no quotes"));

  EXPECT_EQ(*command_line("RETR", "/a b.txt"), "RETR /a b.txt\r\n");
  EXPECT_EQ(*command_line("PWD"), "PWD\r\n");
  for (std::string_view bad :
       std::vector<std::string_view>{"/a\r\nDELE /b", "/a\nb", std::string_view("/a\0b", 4)}) {
    auto line = command_line("RETR", bad);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.error().message(), "invalid path: line breaks are not allowed in names");
  }

  // The reverse of parse_pasv: 1025 is split into 4 and 1.
  EXPECT_EQ(port_argument(boost::asio::ip::make_address_v4("127.0.0.1"), 1025), "127,0,0,1,4,1");
  // The leading 2 is the protocol number for IPv6, and the address is written in its usual text
  // form.
  EXPECT_EQ(eprt_argument(boost::asio::ip::make_address("::1"), 2121), "|2|::1|2121|");
}

TEST(FtpWire, FeaturesDecideOnMlsd) {
  struct Case {
    std::string reply;
    bool mlsd;
  };
  // A server offers MLSD when its list names either MLST or MLSD, in upper or lower case. The
  // whole word has to match, so MLSX and MLS do not count.
  for (const Case& c : {
           Case{"211-Features:\r\n mlsd\r\n211 End\r\n", true},
           Case{"211-Features:\r\n MLST type*;size*;modify*;\r\n UTF8\r\n211 End\r\n", true},
           Case{"211-Features:\r\n MLSX\r\n MLS\r\n211 End\r\n", false},
           Case{"211-Features:\r\n EPSV\r\n REST STREAM\r\n211 End\r\n", false},
           Case{"211 No features\r\n", false},
       }) {
    SCOPED_TRACE(c.reply);
    auto r = parse_ftp_reply(c.reply);
    ASSERT_TRUE(r && *r);
    EXPECT_EQ(offers_mlsd(parse_feat(**r)), c.mlsd);
  }
  auto r = parse_ftp_reply("211-Features:\r\n REST STREAM\r\n SIZE\r\n211 End\r\n");
  // The opening and closing lines of the block are not features. What follows the first word is
  // kept as the parameter, and a feature without one has no value there, not an empty string.
  EXPECT_EQ(parse_feat(**r), (std::vector<Feature>{{"REST", "STREAM"}, {"SIZE", std::nullopt}}));
}

// One listing line with the entry it should give. The flag tells which format the line is read as:
// MLSD facts when true, a LIST line in the Unix or DOS style when false.
struct Line {
  std::string line;
  bool mlsd;
  std::optional<Entry> entry;  // none: skipped
};

Entry entry(std::string name, EntryKind kind, std::uint64_t size, std::optional<std::int64_t> modified,
            std::optional<std::string> perms, std::optional<std::string> owner = {},
            std::optional<std::string> group = {}) {
  Entry e;
  // The path and the hidden flag have to be worked out before the name is moved from below. The
  // name must not be empty, because front() is used on it.
  e.path = "/pub/" + name;
  e.hidden = name.front() == '.';
  e.name = std::move(name);
  e.kind = kind;
  e.size = size;
  e.modified = modified;
  e.permissions = std::move(perms);
  e.owner = std::move(owner);
  e.group = std::move(group);
  return e;
}

TEST(FtpListing, RealLinesBecomeEntries) {
  using K = EntryKind;
  // 2026-01-05 10:00 UTC for the lines that give a time instead of a year.
  const int year = 2026;
  // Permissions default to rwxrwxrwx when the line tells none, while a mode of 000 gives no value.
  // Only numeric owners and groups are kept, so "ftp ftp" is dropped. Folders and links get size 0
  // whatever was listed. In -rwsr-Sr-T the s counts as x, and the S and T as no execute bit,
  // giving rwxr--r--. One space ends the date, so further spaces belong to the name. The DOS time
  // 03:04PM becomes 15:04.
  const std::vector<Line> table = {
      {"type=cdir;modify=20240101000000; .", true, std::nullopt},
      {"type=pdir;modify=20240101000000; ..", true, std::nullopt},
      {"type=cdir;modify=20240101000000; /pub", true, std::nullopt},
      {"type=dir;modify=20240102030405; sub", true, entry("sub", K::Dir, 0, 1704164645, "rwxrwxrwx")},
      {"type=file;size=123;modify=20240102030405.123;unix.mode=0644;unix.uid=1000;unix.gid=100; a.txt", true,
       entry("a.txt", K::File, 123, 1704164645, "rw-r--r--", "1000", "100")},
      {"Size=5;TYPE=File;Modify=20240102030405;UNIX.mode=600; with space.txt", true,
       entry("with space.txt", K::File, 5, 1704164645, "rw-------")},
      {"type=file;size=5; b.txt", true, entry("b.txt", K::File, 5, std::nullopt, "rwxrwxrwx")},
      {"type=file;size=1;unix.mode=000; .profile", true,
       entry(".profile", K::File, 1, std::nullopt, std::nullopt)},
      {"type=link;size=9;unix.uid=x; l", true, entry("l", K::Symlink, 0, std::nullopt, "rwxrwxrwx")},
      {"type=OS.unix=slink:/x; l", true, std::nullopt},
      {"type=file;size=big; f", true, std::nullopt},
      {"type=file;unix.mode=99; f", true, std::nullopt},
      {"drwxr-xr-x 2 ftp ftp 4096 Mar 1 2023 pub", false, entry("pub", K::Dir, 0, 1677628800, "rwxr-xr-x")},
      {"drwxr-xr-x    2 1001     1001         4096 Mar  1  2023 pub", false,
       entry("pub", K::Dir, 0, 1677628800, "rwxr-xr-x", "1001", "1001")},
      {"-rw-r--r-- 1 1000 512 Mar 1 2023 no group.txt", false,
       entry("no group.txt", K::File, 512, 1677628800, "rw-r--r--", "1000")},
      {"lrwxrwxrwx 1 0 0 7 Jan 5 10:00 latest -> release-2", false,
       entry("latest", K::Symlink, 0, 1767607200, "rwxrwxrwx", "0", "0")},
      {"-rwsr-Sr-T 1 0 0 10 Jan 5 2020 f", false, entry("f", K::File, 10, 1578182400, "rwxr--r--", "0", "0")},
      {"-rw-r--r-- 1 0 0 3 Dec 31 1999  two  spaces ", false,
       entry(" two  spaces ", K::File, 3, 946598400, "rw-r--r--", "0", "0")},
      {"crw-rw-rw- 1 0 0 1, 3 Jan 5 2020 null", false, std::nullopt},
      {"-rw-r--r-- 1 0 0 3 Jan 5 2020 a/b", false, std::nullopt},
      {"01-02-24 03:04PM <DIR> Docs", false, entry("Docs", K::Dir, 0, 1704207840, "rwxrwxrwx")},
      {"01-02-24  03:04 PM       1,234 a.bin", false, entry("a.bin", K::File, 1234, 1704207840, "rwxrwxrwx")},
      {"12-31-1999  12:00AM 7 old file.txt", false,
       entry("old file.txt", K::File, 7, 946598400, "rwxrwxrwx")},
      {"total 12", false, std::nullopt},
  };
  test::LogCapture logs;
  // Lines that cannot be read are reported at debug level only, so the filter has to let that
  // level through for the check after the loop.
  log::set_filter(*log::Filter::parse("debug"));
  for (const Line& l : table) {
    SCOPED_TRACE(l.line);
    // One line per call, so a skipped line shows up as an empty result and cannot be hidden by its
    // neighbours.
    auto got = ftp_entries_from_listing("/pub", {l.line}, l.mlsd, year);
    if (!l.entry) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], *l.entry);
  }
  auto debug = logs.messages(log::Level::Debug);
  // "total 12" is skipped without failing the listing, but it leaves a trace in the log.
  EXPECT_NE(std::find(debug.begin(), debug.end(), "FTP: unparsed listing line: total 12"), debug.end());
}

// Lines as bytes arrive in any pieces: the same lines as a whole split, only the unfinished one
// held, and an endless line refused.
TEST(FtpListing, LinesArriveInPiecesAndAreBounded) {
  const std::string bytes = "a\r\n\r\nbb\nccc\r\nlast";
  // Both ends are included, so an empty piece is tried first and last. A cut of 2 falls between
  // the CR and the LF of the first line, which must not produce an extra line.
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    std::vector<std::string> got;
    const ListingLines::Take take = [&got](std::string_view line) -> Status {
      got.emplace_back(line);
      return {};
    };
    ListingLines lines;
    ASSERT_TRUE(lines.feed(std::string_view(bytes).substr(0, cut), take));
    ASSERT_TRUE(lines.feed(std::string_view(bytes).substr(cut), take));
    // "last" has no line break, so it is handed over only by finish(). Without this call the end
    // of the listing would be lost.
    ASSERT_TRUE(lines.finish(take));
    EXPECT_EQ(got, split_listing_lines(bytes)) << cut;
  }
  const ListingLines::Take ignore = [](std::string_view) -> Status { return {}; };
  ListingLines endless;
  Status fed;
  // No piece contains a line break, so all of them belong to one line. 64 pieces are exactly 65536
  // bytes and the next one goes over; the 100 rounds only keep the loop finite.
  for (int i = 0; i < 100 && fed; ++i)
    fed = endless.feed(std::string(1024, 'x'), ignore);
  ASSERT_FALSE(fed);
  EXPECT_EQ(fed.error().message(), "protocol error: a listing line is longer than 65536 bytes");
  // The taker's failure stops the feeding.
  int taken = 0;
  const ListingLines::Take two = [&taken](std::string_view) -> Status {
    if (++taken > 2) return fail(CoreError::protocol("enough"));
    return {};
  };
  ListingLines stopped;
  EXPECT_FALSE(stopped.feed("1\n2\n3\n4\n", two));
  // The third line is the one that fails, and the fourth is never handed over, although it was in
  // the same piece.
  EXPECT_EQ(taken, 3);
}

TEST(FtpListing, PathsAndLinesOfAListing) {
  EXPECT_EQ(ftp_join("/", "a"), "/a");
  EXPECT_EQ(ftp_join("/pub", "a"), "/pub/a");
  EXPECT_EQ(ftp_join("/pub/", "a"), "/pub/a");
  // An empty folder is treated like the root, so the result is still an absolute path.
  EXPECT_EQ(ftp_join("", "a"), "/a");
  EXPECT_EQ(split_listing_lines("a\r\n\r\nb\nc"), (std::vector<std::string>{"a", "b", "c"}));
  // Bytes that are not UTF-8 are shown lossily and marked; a name holding a line break, which no
  // command could carry, is left out while the rest of the listing stays.
  auto got = ftp_entries_from_listing(
      "/d",
      {"type=file;size=1; caf\xe9", "type=file;size=1; evil\rDELE x", "type=file;size=1; two\nlines",
       "-rw-r--r-- 1 u g 5 Jan 1 2020 a\rb", "type=file;size=1; ok"},
      true, 2026);
  ASSERT_EQ(got.size(), 2u);
  // The single byte E9 is replaced by the three bytes of U+FFFD. The path is built from the
  // replaced name as well, so it no longer matches the bytes on the server; the lossy flag is how
  // a caller can tell.
  EXPECT_EQ(got[0].name, "caf\xef\xbf\xbd");
  EXPECT_EQ(got[0].path, "/d/caf\xef\xbf\xbd");
  EXPECT_TRUE(got[0].lossy);
  EXPECT_EQ(got[1].name, "ok");
  EXPECT_FALSE(got[1].lossy);
  auto listed = ftp_entries_from_listing("/", {"-rw-r--r-- 1 u g 5 Jan 1 2020 a\rb"}, false, 2026);
  EXPECT_TRUE(listed.empty());
}

}  // namespace
}  // namespace zav::ftp
