// Who may reach the command bridge, which embedded file a request names, and how answers travel.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "platform/webview/assets.hpp"
#include "platform/webview/page_origin.hpp"
#include "platform/webview/responder.hpp"

namespace zav::webview {
namespace {

TEST(PageOrigin, OwnPagesAreExactlyTheProgramsSchemeAndHost) {
  struct Case {
    std::string_view uri;
    bool own;
  };
  // The host must be exactly localhost, so a longer name that starts with it, a user part, a port
  // and capitals are all refused; only the scheme ignores case.
  const Case cases[] = {
      {"zav://localhost/", true},
      {"zav://localhost/index.html", true},
      {"zav://localhost/assets/x.js?v=1#top", true},
      {"ZAV://localhost/index.html", true},  // schemes are case-insensitive
      {"zav://localhost", true},
      {"zav://localhost.evil.example/", false},
      {"zav://evil.example/", false},
      {"zav://user@localhost/", false},
      {"zav://localhost:8080/", false},
      {"zav://LOCALHOST/", false},
      {"zav:localhost/index.html", false},
      {"zavx://localhost/", false},
      {"http://localhost/", false},
      {"https://localhost/", false},
      {"file:///index.html", false},
      {"about:blank", false},
      {"data:text/html,<script>1</script>", false},
      {"", false},
      {"/index.html", false},
      {std::string_view("zav://localhost/\0x", 18), false},
  };
  // The last case gives its length, 18, because a view made from the bare literal would stop at
  // the zero byte after 16 characters and equal the first case, which is an own page.
  for (const auto& c : cases)
    EXPECT_EQ(is_own_page(c.uri), c.own) << c.uri;
}

TEST(PageOrigin, CommandsNeedANamedWindowAndTheOwnPage) {
  // Both conditions must hold: the label is in this list and the page is the program's own. An
  // empty list admits no window.
  const std::vector<std::string> windows{"main", "editor"};
  EXPECT_TRUE(admits_commands(windows, "main", "zav://localhost/index.html"));
  EXPECT_TRUE(admits_commands(windows, "editor", "zav://localhost/editor.html"));
  EXPECT_FALSE(admits_commands(windows, "preview", "zav://localhost/index.html"));
  EXPECT_FALSE(admits_commands(windows, "main", "https://example.com/"));
  EXPECT_FALSE(admits_commands({}, "main", "zav://localhost/index.html"));
}

TEST(PageOrigin, PageUrlPutsTheFileBelowTheOrigin) {
  EXPECT_EQ(page_url("index.html"), "zav://localhost/index.html");
  // The leading slash is optional and is not doubled.
  EXPECT_EQ(page_url("/assets/a.js"), "zav://localhost/assets/a.js");
}

constexpr unsigned char kIndex[] = {'<', 'p', '>'};
constexpr unsigned char kScript[] = {'1', ';'};
constexpr std::array kFiles{
    EmbeddedFile{"index.html", "text/html; charset=utf-8", kIndex},
    EmbeddedFile{"assets/a.js", "text/javascript; charset=utf-8", kScript},
};

TEST(EmbeddedAssets, RequestPathsNameFilesByteForByte) {
  const EmbeddedAssets assets(kFiles);
  struct Case {
    std::string_view path;
    const char* found;  // the file's path, or nullptr
  };
  // An empty path and a single slash both mean index.html. At most one leading slash is dropped:
  // //index.html leaves /index.html, which matches no file. Dot segments are not resolved, and
  // case counts.
  const Case cases[] = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/index.html", "index.html"},
      {"index.html", "index.html"},
      {"/assets/a.js", "assets/a.js"},
      {"//index.html", nullptr},
      {"/assets/../index.html", nullptr},
      {"/./index.html", nullptr},
      {"/ASSETS/a.js", nullptr},
      {"/assets/", nullptr},
      {"/missing.js", nullptr},
  };
  for (const auto& c : cases) {
    const EmbeddedFile* file = assets.find(c.path);
    if (!c.found) {
      EXPECT_EQ(file, nullptr) << c.path;
    } else {
      // ASSERT rather than EXPECT, because the next line reads through the pointer.
      ASSERT_NE(file, nullptr) << c.path;
      EXPECT_EQ(file->path, c.found);
    }
  }
}

// A sink that records every answer it receives.
struct Recorder {
  std::vector<Reply> replies;
  Responder responder() {
    // The sink points at this Recorder, which must therefore outlive its responders, including
    // those that answer only when destroyed.
    return Responder([this](Reply r) { replies.push_back(std::move(r)); });
  }
};

TEST(Responder, DeliversTheFirstAnswerOnly) {
  Recorder rec;
  Responder r = rec.responder();
  EXPECT_TRUE(r.pending());
  r.resolve(R"({"a":1})");
  // The responder was used up by resolve, so this adds no second reply.
  r.reject(R"("late")");
  EXPECT_FALSE(r.pending());
  EXPECT_EQ(rec.replies, (std::vector<Reply>{{true, R"({"a":1})"}}));
}

TEST(Responder, ADroppedRequestIsRejectedNotLeftWaiting) {
  Recorder rec;
  { Responder r = rec.responder(); }
  {
    // Moving hands over the duty to answer, so moved_from adds nothing when it is destroyed.
    Responder moved_from = rec.responder();
    Responder target = std::move(moved_from);
    target = rec.responder();  // the replaced one is rejected too
    target.resolve("1");
  }
  // One reply comes from the dropped responder, one from the replaced one and one from resolve; a
  // fourth would mean that moved_from had answered as well.
  ASSERT_EQ(rec.replies.size(), 3u);
  EXPECT_EQ(rec.replies[0], (Reply{false, R"("the command ended without an answer")"}));
  EXPECT_EQ(rec.replies[1], rec.replies[0]);
  EXPECT_EQ(rec.replies[2], (Reply{true, "1"}));
}

TEST(Responder, EnvelopeCarriesTheValueOrTheError) {
  EXPECT_EQ(reply_envelope({true, R"({"v":"0.3.7"})"}), R"({"ok":true,"value":{"v":"0.3.7"}})");
  // An empty result becomes null, since a key with nothing after it would not parse as JSON.
  EXPECT_EQ(reply_envelope({true, ""}), R"({"ok":true,"value":null})");
  EXPECT_EQ(reply_envelope({false, R"("Command x not found")"}),
            R"({"ok":false,"error":"Command x not found"})");
  Recorder rec;
  // reject_text takes plain text and encodes it as a JSON string, so the expected raw literal
  // holds a backslash and an n, not a line break.
  rec.responder().reject_text("quote \" and \n line");
  EXPECT_EQ(rec.replies.at(0).json, R"("quote \" and \n line")");
}

}  // namespace
}  // namespace zav::webview
