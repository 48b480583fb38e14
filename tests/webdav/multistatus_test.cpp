// Reading multistatus replies and hrefs: the forgiving rules, table by table.
#include <gtest/gtest.h>

#include "core/fs/webdav/multistatus.hpp"

namespace zav::webdav {
namespace {

// Builds one response whose single propstat has status 200. The href and props go in as raw XML,
// so callers escape them where needed, and the D prefix only gets its meaning from the root
// element that multistatus() adds.
std::string response(std::string_view href, std::string_view props) {
  return "<D:response><D:href>" + std::string(href) + "</D:href><D:propstat><D:prop>" + std::string(props) +
         "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// Binds D to the DAV: namespace around the body. The body need not be well formed: the fault cases
// below pass broken ones on purpose.
std::string multistatus(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">" + std::string(body) +
         "</D:multistatus>";
}

TEST(Multistatus, PropfindBodyIsTheFixedRequest) {
  // Pins the length too, so a changed space or property name further on in the body fails here
  // even though the start still matches.
  EXPECT_EQ(kPropfindBody.size(), 154u);
  EXPECT_TRUE(kPropfindBody.starts_with("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:propfind"));
}

TEST(Multistatus, ReadsSizesDatesAndKindsWhateverThePrefix) {
  // Each response is spelled differently: a D prefix with a self-closed collection, then a default
  // namespace with an upper-case HREF, padded text and a signed length, then an upper-case
  // collection with its own end tag.
  const std::string doc = multistatus(
      response("/docs/",
               "<D:resourcetype><D:collection/></D:resourcetype><D:getcontentlength>9"
               "</D:getcontentlength>") +
      "<response xmlns=\"DAV:\"><HREF> /docs/a%20b.txt </HREF><propstat><prop>"
      "<lp1:getcontentlength xmlns:lp1=\"DAV:\"> +1234 </lp1:getcontentlength>"
      "<getlastmodified>Tue, 15 Nov 1994 12:45:26 GMT</getlastmodified></prop></propstat></response>" +
      response("/docs/odd", "<D:resourcetype><D:COLLECTION></D:COLLECTION></D:resourcetype>"));
  const auto got = parse_multistatus(doc);
  ASSERT_EQ(got.size(), 3u);
  // The parser keeps the 9 a server claims for a folder; dropping it is left to dav_entry, checked
  // below.
  EXPECT_EQ(got[0], (DavResponse{std::nullopt, "/docs/", 9, true}));
  // 784903526 is 15 Nov 1994 12:45:26 GMT in Unix seconds. The spaces around the href are trimmed,
  // but %20 stays encoded, because decoding belongs to dav_entry.
  EXPECT_EQ(got[1], (DavResponse{784903526, "/docs/a%20b.txt", 1234, false}));
  EXPECT_TRUE(got[2].is_collection);
  EXPECT_EQ(dav_entry(got[0]).size, 0u);  // a folder has no size, whatever the server says
}

TEST(Multistatus, UnreadableLengthsAndDatesGiveZeroAndNone) {
  // 18446744073709551616 is 2^64, one more than 64 bits hold, and must give 0 instead of wrapping.
  // A single plus sign is accepted, so "++1" fails on its second one.
  for (const std::string_view length : {"", "+", "-5", "12x", "18446744073709551616", "++1", "1 2"}) {
    const auto got = parse_multistatus(multistatus(
        response("/f", "<D:getcontentlength>" + std::string(length) +
                           "</D:getcontentlength><D:getlastmodified>yesterday</D:getlastmodified>")));
    // An unreadable property costs only its own value: the response itself must stay in the
    // result.
    ASSERT_EQ(got.size(), 1u) << length;
    EXPECT_EQ(got[0].size, 0u) << length;
    EXPECT_FALSE(got[0].modified) << length;
  }
  // 2^64 - 1 is the largest length that fits and must come through exact.
  const auto max = parse_multistatus(
      multistatus(response("/f", "<D:getcontentlength>18446744073709551615</D:getcontentlength>")));
  EXPECT_EQ(max.at(0).size, 18446744073709551615ull);
}

TEST(Multistatus, KeepsTheResponsesCompletedBeforeAFault) {
  const std::string two = response("/a", "") + response("/b", "");
  struct Case {
    std::string doc;
    std::size_t want;
  };
  // Cutting 5 characters leaves the root's end tag as "</D:multist", after both responses have
  // closed. The second case breaks on a mismatched end tag inside a third response, which must not
  // be counted.
  const Case cases[] = {
      {multistatus(two).substr(0, multistatus(two).size() - 5), 2},  // cut off
      {multistatus(two + "<D:response><D:href>/c</D:hruf></D:response>"), 2},
      {multistatus(two + "<D:response><D:href>/c</D:href>"), 2},  // unfinished response
      {"", 0},
      {"<html><body>hello</body></html>", 0},
      {"not xml", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(parse_multistatus(c.doc).size(), c.want) << c.doc;
}

TEST(Multistatus, HrefTakenOnlyFromAnHrefElementsOwnText) {
  const auto got = parse_multistatus(
      multistatus("<D:response><D:href>/x<D:junk/></D:href><D:href><D:b>in</D:b></D:href></D:response>"));
  ASSERT_EQ(got.size(), 1u);
  // The second href closes after the b element, not right after its own start: it sets nothing.
  EXPECT_EQ(got[0].href, "/x");
}

TEST(DavHref, PathsNamesAndSafety) {
  struct Case {
    std::string_view href, path, name;
    bool safe;
  };
  // One trailing slash is dropped, so "/docs/" gives "/docs" and "//" gives an empty path. A bad
  // escape such as %zz and a plus sign stay literal, and a byte that is not UTF-8 becomes U+FFFD.
  // Safety looks at the whole path: "/a/./b" is refused although its name, "b", is harmless.
  const Case cases[] = {
      {"/docs/", "/docs", "docs", true},
      {"http://h:8080/docs/a%20b.txt", "/docs/a b.txt", "a b.txt", true},
      {"https://host", "/", "", false},
      {"/", "/", "", false},
      {"//", "", "", false},
      {"/a/%C3%BC%zz+", "/a/\xc3\xbc%zz+", "\xc3\xbc%zz+", true},
      {"/a/b%2Fc", "/a/b/c", "c", false},
      {"/a/x%00y", std::string_view("/a/x\0y", 6), std::string_view("x\0y", 3), false},
      {"/a/..", "/a/..", "..", false},
      {"/a/./b", "/a/./b", "b", false},
      {"/a/%FF", "/a/\xef\xbf\xbd", "\xef\xbf\xbd", true},
      {"/a\\b", "/a\\b", "a\\b", true},
  };
  for (const Case& c : cases) {
    const Entry e = dav_entry(DavResponse{std::nullopt, std::string(c.href), 3, false});
    EXPECT_EQ(e.path, c.path) << c.href;
    EXPECT_EQ(e.name, c.name) << c.href;
    EXPECT_EQ(dav_href_is_safe(c.href), c.safe) << c.href;
  }
  EXPECT_TRUE(dav_entry(DavResponse{std::nullopt, "/d/.hidden", 0, false}).hidden);
}

// A listing keeps only the folder's direct children: an href elsewhere (a sibling folder, a deeper
// path, another server's root) would let a deletion of "that entry" reach outside the folder.
TEST(DavListing, KeepsOnlyTheFoldersDirectChildren) {
  const std::string file = "<D:getcontentlength>1</D:getcontentlength>";
  const std::string dir = "<D:resourcetype><D:collection/></D:resourcetype>";
  const auto responses = parse_multistatus(multistatus(
      response("/dav/box/", dir) + response("/dav/box/a.txt", file) + response("http://h/dav/box/sub/", dir) +
      response("/dav/other/secret.txt", file) + response("/dav/box/sub/deep.txt", file) +
      response("/etc/passwd", file) + response("/dav/boxes/x", file) + response("/dav/", dir)));
  // Both spellings of the folder must give the same children, and neither may list the folder
  // itself. "/dav/boxes/x" shares the leading text "/dav/box" but not the path segment, so a plain
  // prefix comparison would not be enough.
  for (std::string_view folder : {"/dav/box", "/dav/box/"}) {
    auto got = dav_listing(folder, responses);
    ASSERT_TRUE(got) << got.error().message();
    std::vector<std::string> paths;
    for (const Entry& e : *got)
      paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/dav/box/a.txt", "/dav/box/sub"})) << folder;
  }
  // At the root the folder already ends in its slash: "/a" is a child, "/b/c" is too deep and "/"
  // is the folder itself.
  auto root = dav_listing("/", parse_multistatus(multistatus(response("/", dir) + response("/a", file) +
                                                             response("/b/c", file))));
  ASSERT_TRUE(root);
  ASSERT_EQ(root->size(), 1u);
  EXPECT_EQ(root->front().path, "/a");
  // A file asked for as a folder answers with itself, not as a collection. That must be an error,
  // or it would look like an empty folder.
  auto itself = dav_listing("/dav/f", parse_multistatus(multistatus(response("/dav/f", file))));
  ASSERT_FALSE(itself);
  EXPECT_EQ(itself.error().message(), "invalid path: /dav/f is not a folder");
}

}  // namespace
}  // namespace zav::webdav
