// open_url and preview_in_browser through the command table, with an opener that records what it
// was asked to open, and the preview rules on their own.
#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "desktop/editor_window/browser.hpp"
#include "tests/commands/command_fixture.hpp"

namespace zav::test {
namespace {

using desktop::preview_base;
using desktop::preview_file_name;
using desktop::with_base_element;

// Replaces the system's browser with a recorder. A test sets refuse_ to make opening fail, and
// reads opened_ to see which targets got that far.
class BrowserTest : public CommandFixture {
 protected:
  // The preview folder is made below XDG_RUNTIME_DIR, so pointing that at a temporary folder keeps
  // the tests out of the user's own. The variable belongs to the whole process and is set again
  // for each test.
  BrowserTest() {
    ::setenv("XDG_RUNTIME_DIR", runtime_dir_.str().c_str(), 1);
    app_.manage(
        std::make_shared<desktop::Opener>(desktop::Opener{[this](const std::string& target) -> Status {
          // Recorded before the refusal, so a refused target is in opened_ too.
          opened_.push_back(target);
          if (refuse_) return fail(CoreError::protocol("no browser"));
          return {};
        }}));
  }
  std::string folder() const { return (runtime_dir_.path() / "zav-courier-preview").string(); }

  TempDir runtime_dir_;
  std::vector<std::string> opened_;
  bool refuse_ = false;
};

TEST_F(BrowserTest, OpenUrlSchemes) {
  // Outer spaces are trimmed and the scheme matches in any case, but the address goes on as typed,
  // not lowercased.
  auto ok = call("open_url", R"({"url":"  HTTPS://EXAMPLE.COM/PATH  "})");
  EXPECT_TRUE(ok.ok) << ok.json;
  EXPECT_TRUE(call("open_url", R"({"url":"mailto:ann@example.com"})").ok);
  EXPECT_EQ(opened_, (std::vector<std::string>{"HTTPS://EXAMPLE.COM/PATH", "mailto:ann@example.com"}));
  // "http:/example.com" has the right scheme but only one slash, and is refused like the files and
  // the bare path.
  for (const char* url :
       {"ftp://example.com/", "http:/example.com", "file:///etc/passwd", "/usr/bin/xterm"}) {
    auto r = call("open_url", std::string(R"({"url":")") + url + R"("})");
    EXPECT_FALSE(r.ok) << url;
    EXPECT_NE(r.json.find(R"("code":"INVALID_INPUT")"), std::string::npos) << r.json;
    EXPECT_NE(r.json.find("invalid input: Only http://, https:// and mailto: addresses can be opened."),
              std::string::npos)
        << r.json;
  }
  // Still the two from above: refused addresses never reached the opener.
  EXPECT_EQ(opened_.size(), 2u);
  refuse_ = true;
  auto refused = call("open_url", R"({"url":"https://example.com"})");
  EXPECT_NE(refused.json.find(R"("message":"Could not open your browser: no browser")"), std::string::npos)
      << refused.json;
}

TEST_F(BrowserTest, PreviewWrittenPrivatelyAndOpened) {
  // Only the last part of the name is used, and since .HTM is not .html, the ending is added. The
  // base element goes right after the head tag, attributes included, with & written as &amp;.
  auto r = call("preview_in_browser",
                R"({"name":"site/Report.HTM","content":"<html><HEAD lang=en><title>t</title></HEAD></html>",)"
                R"("baseHref":"https://site/a?x=1&y=2"})");
  ASSERT_TRUE(r.ok) << r.json;
  const std::string path = folder() + "/Report.HTM.html";
  EXPECT_EQ(r.json, "\"" + path + "\"");
  EXPECT_EQ(opened_, std::vector<std::string>{path});
  EXPECT_EQ(read_text(path),
            R"(<html><HEAD lang=en><base href="https://site/a?x=1&amp;y=2"><title>t</title></HEAD></html>)");
  struct stat st {};
  // lstat looks at the entry itself, so a link in place of the folder or file would not pass on
  // its target's mode.
  ASSERT_EQ(::lstat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A later preview of the same name replaces the file; a link planted there is removed, not followed.
  const std::string elsewhere = (dir_.path() / "victim.txt").string();
  write_text(elsewhere, "keep");
  std::filesystem::remove(path);
  std::filesystem::create_symlink(elsewhere, path);
  ASSERT_TRUE(call("preview_in_browser", R"({"name":"Report.HTM","content":"second"})").ok);
  EXPECT_EQ(read_text(elsewhere), "keep");
  EXPECT_EQ(read_text(path), "second");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
}

TEST_F(BrowserTest, NonHtmlNamesBecomeHtmlAndOpeningFailureKeepsTheFile) {
  refuse_ = true;
  // The baseHref is given, but the text of a name that isn't HTML is saved without a base element.
  auto r = call("preview_in_browser", R"({"name":"notes.txt","content":"<b>x</b>","baseHref":"https://s/"})");
  EXPECT_FALSE(r.ok);
  const std::string path = folder() + "/notes.txt.html";
  EXPECT_NE(r.json.find("Could not open your browser (no browser). The preview was saved to " + path),
            std::string::npos)
      << r.json;
  EXPECT_EQ(read_text(path), "<b>x</b>");
}

TEST_F(BrowserTest, FolderOfAnotherKindRefused) {
  // The link leads to a real, writable folder, so only a check of the entry itself can refuse it.
  // The last line checks that nothing was written through it.
  std::filesystem::create_symlink(dir_.path(), folder());
  auto r = call("preview_in_browser", R"({"name":"a.html","content":"x"})");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.json.find("Could not prepare the preview: "), std::string::npos) << r.json;
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "a.html"));
}

TEST(PreviewRules, BaseElement) {
  // <header> must not count as <head>; without a head the base goes in front of everything. An
  // existing base, in any case, leaves the page unchanged.
  EXPECT_EQ(with_base_element("<h1>x</h1><header>y</header>", "https://s/"),
            R"(<base href="https://s/"><h1>x</h1><header>y</header>)");
  EXPECT_EQ(with_base_element("<HTML><BASE href=x><head>", "https://s/"), "<HTML><BASE href=x><head>");
  EXPECT_EQ(with_base_element("<head>", "https://s/\"<q"), R"(<head><base href="https://s/&quot;&lt;q">)");
  EXPECT_EQ(with_base_element("<head\n id=1>a", "b"), "<head\n id=1><base href=\"b\">a");
}

TEST(PreviewRules, FileNames) {
  // Both kinds of slash separate folders, characters such as : and ? become _, and outer dots and
  // spaces go. Where nothing usable remains, the name is preview.html.
  EXPECT_EQ(preview_file_name("a/b/c:d?.html"), "c_d_.html");
  EXPECT_EQ(preview_file_name(" ..x.html. "), "x.html");
  EXPECT_EQ(preview_file_name(""), "preview.html");
  EXPECT_EQ(preview_file_name(".."), "preview.html");
  EXPECT_EQ(preview_file_name("C:"), "preview.html");
  EXPECT_EQ(preview_file_name("dir\\page.HTML"), "page.HTML");
  EXPECT_EQ(preview_file_name("run.sh"), "run.sh.html");
  EXPECT_EQ(preview_file_name("tab\there.html"), "tab_here.html");
}

TEST(PreviewRules, BaseAddress) {
  // A given base is used untouched, spaces included; a blank one counts as absent and the file's
  // folder is taken.
  EXPECT_EQ(preview_base(std::string("  x "), std::nullopt), "  x ");
  EXPECT_EQ(preview_base(std::string("  "), std::string("C:\\site\\docs\\page.html")),
            "file:///C:/site/docs/");
  EXPECT_EQ(preview_base(std::nullopt, std::string("C:\\Users\\ann\\My Site\\p.html")),
            "file:///C:/Users/ann/My%20Site/");
  EXPECT_EQ(preview_base(std::nullopt, std::string("\\\\srv\\share\\d\\p.html")), "file://srv/share/d/");
  // Left as it is, # would begin a fragment and cut the folder short, so it becomes %23.
  EXPECT_EQ(preview_base(std::nullopt, std::string("/home/ann/a#b/p.html")), "file:///home/ann/a%23b/");
  // A relative path gives no base, as there is no folder to resolve it from.
  EXPECT_EQ(preview_base(std::nullopt, std::string("docs/page.html")), std::nullopt);
  EXPECT_EQ(preview_base(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace zav::test
