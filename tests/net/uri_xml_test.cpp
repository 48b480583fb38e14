// The URL encoder and the XML event reader shared by the HTTP backends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/net/uri_encode.hpp"
#include "core/net/xml_events.hpp"

namespace zav {
namespace {

TEST(UriEncode, KeepsUnreservedAndEncodesEveryOtherByte) {
  struct Case {
    std::string_view in;
    bool keep_slashes;
    std::string_view out;
  };
  // "/a b" becomes "/a%20b" when slashes are kept and "%2Fa%20b" when they are not; hex digits
  // come out in upper case. The last row passes its length because a view made from the bare
  // literal would end at the leading NUL.
  const Case cases[] = {
      {"", true, ""},
      {"AZaz09-._~", false, "AZaz09-._~"},
      {"/a b/\xc3\xbc.txt", true, "/a%20b/%C3%BC.txt"},
      {"/a b", false, "%2Fa%20b"},
      {"q?x#y%z+&=", true, "q%3Fx%23y%25z%2B%26%3D"},
      {std::string_view("\0\xff", 2), true, "%00%FF"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(uri_encode(c.in, c.keep_slashes), c.out) << c.in;
}

TEST(PercentDecode, DecodesPairsAndCopiesTheRest) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // A percent sign without two hex digits behind it is copied, and decoding goes on after it:
  // "%zz%41" gives "%zzA". A plus stays a plus and does not turn into a space.
  const Case cases[] = {
      {"/a%20b/%c3%BC", "/a b/\xc3\xbc"},
      {"a+b", "a+b"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz%41", "%zzA"},
      {"a%2Fb", "a/b"},
      {"%00", std::string_view("\0", 1)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(percent_decode(c.in), c.out) << c.in;
  // The percent sign is itself escaped, to "%25", which is why a string that already holds one
  // survives the round trip.
  for (const std::string_view s : {"/x y/é?#%", "plain"})
    EXPECT_EQ(percent_decode(uri_encode(s, true)), s);
}

// Flattens the events into strings whose first character gives the kind, so a whole document
// compares as one list. `failed` receives the inverse of the reader's result and may be null.
std::vector<std::string> events(std::string_view doc, bool* failed = nullptr) {
  std::vector<std::string> out;
  const bool whole = read_xml_events(doc, [&](const XmlEvent& e) {
    switch (e.kind) {
      case XmlEventKind::Start:
        out.push_back("<" + std::string(e.name));
        break;
      case XmlEventKind::End:
        out.push_back(">" + std::string(e.name));
        break;
      case XmlEventKind::Empty:
        out.push_back("/" + std::string(e.name));
        break;
      case XmlEventKind::Text:
        // Neighbouring text events are joined, so the expected lists do not depend on where the
        // reader splits text, for instance around a reference.
        if (!out.empty() && out.back().starts_with("'"))
          out.back() += e.text;
        else
          out.push_back("'" + std::string(e.text));
        break;
    }
  });
  if (failed) *failed = !whole;
  return out;
}

TEST(XmlEvents, TellsEmptyFromOpenAndClosedAndResolvesReferences) {
  bool failed = true;
  const auto got = events(
      "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><!-- c --><D:a xmlns:D=\"DAV:\"><b/><c></c>"
      "<d>x &amp; &#x41;&lt;\xc3\xa9<![CDATA[skip]]><?pi?></d><e x=\"1\" /></D:a>",
      &failed);
  // "<b/>" gives one entry but "<c></c>" gives two. The declaration, comment, CDATA section and
  // processing instruction leave no entry, and the two bytes of the accented letter pass unchanged
  // despite the declared encoding.
  const std::vector<std::string> want = {"<D:a", "/b", "<c",  ">c", "<d", "'x & A<\xc3\xa9",
                                         ">d",   "/e", ">D:a"};
  EXPECT_EQ(got, want);
  EXPECT_FALSE(failed);
  EXPECT_EQ(xml_local_name("lp1:getcontentlength"), "getcontentlength");
  EXPECT_EQ(xml_local_name("href"), "href");
}

TEST(XmlEvents, StopsAtTheFirstFaultKeepingEarlierEvents) {
  // One document has a mismatched end tag, the other is cut short. Both first yield the start of
  // a, the start of b, the text 1 and the end of b, which is therefore entry 3.
  for (const std::string_view doc : {"<a><b>1</b><c>2</x></a>", "<a><b>1</b><c>2"}) {
    bool failed = false;
    const auto got = events(doc, &failed);
    EXPECT_TRUE(failed) << doc;
    ASSERT_GE(got.size(), 4u) << doc;
    EXPECT_EQ(got[3], ">b") << doc;
  }
  bool failed = false;
  EXPECT_TRUE(events("", &failed).empty());
  EXPECT_TRUE(events("not xml at all", &failed).empty());
  EXPECT_TRUE(failed);
}

TEST(XmlEvents, LoadsNoExternalEntity) {
  // The entity points at a local file. The test asks that none of that file's text appears and
  // that the text ahead of the reference is still delivered; it leaves open what follows the
  // reference.
  const std::string doc = "<!DOCTYPE a [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><a>before&x;after</a>";
  std::string text;
  read_xml_events(doc, [&](const XmlEvent& e) {
    if (e.kind == XmlEventKind::Text) text += e.text;
  });
  EXPECT_EQ(text.find("root"), std::string::npos);
  EXPECT_EQ(text.find("before"), 0u);
}

}  // namespace
}  // namespace zav
