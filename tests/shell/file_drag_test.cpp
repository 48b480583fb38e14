// Outside files dragged onto the main window: the URI list a drag carries becomes local paths, and
// the window layer's reports reach the main window's page as "file-drag" events.
#include <gtest/gtest.h>

#include "desktop/file_drag.hpp"
#include "tests/shell/recording_events.hpp"

namespace zav::desktop {
namespace {

TEST(FileDragPaths, OnlyLocalFileUrisDecodedToUtf8) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"file:///home/u/a%20b.txt\r\nfile:///tmp/x\r\n", {"/home/u/a b.txt", "/tmp/x"}},
      {"file:///home/u/%C3%A9t%C3%A9.txt", {"/home/u/été.txt"}},  // no line end after the last
      {"# a comment\r\nfile://localhost/srv/f\r\n", {"/srv/f"}},
      {"https://example.org/a.txt\r\nfile:///ok\r\nsmb://host/share/x\r\n", {"/ok"}},
      {"file://otherhost/srv/f\r\n", {}},                 // another machine's file
      {"file:///home/u/%FF%FE.bin\r\n", {}},              // not UTF-8
      {"file:///home/u/a%2Fb\r\nfile:///a%00b\r\n", {}},  // an escaped separator or NUL
      {"", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(webview::paths_from_uri_list(c.list), c.paths) << c.list;
}

TEST(FileDragEvent, MainWindowOnlyWithKindPathsAndPhysicalPosition) {
  auto sink = std::make_shared<test::RecordingEvents>();
  AppParts parts;
  parts.events = sink;
  const App app(std::move(parts));
  on_file_drag(app, "main", {webview::FileDragKind::Enter, {"/home/u/a.txt", "/home/u/\"q\""}, 10, 21});
  on_file_drag(app, "main", {webview::FileDragKind::Leave, {}, 0, 0});
  on_file_drag(app, "editor", {webview::FileDragKind::Drop, {"/x"}, 1, 2});
  const std::vector<test::SentEvent> expected{
      {"main", "file-drag", R"({"kind":"enter","paths":["/home/u/a.txt","/home/u/\"q\""],"x":10,"y":21})"},
      {"main", "file-drag", R"({"kind":"leave","paths":[],"x":0,"y":0})"},
  };
  EXPECT_EQ(sink->sent(), expected);
}

}  // namespace
}  // namespace zav::desktop
