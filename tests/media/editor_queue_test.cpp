// open_editor and editor_take_pending through the command table, without a window system: the
// targets are queued as the page sent them, taken in order, and stay queued when the window cannot
// be made.
#include <gtest/gtest.h>

#include "desktop/editor_window/editor_window.hpp"
#include "desktop/shared_states.hpp"
#include "tests/commands/command_fixture.hpp"

namespace zav::test {
namespace {

constexpr std::string_view kNoWindow =
    R"({"code":"INVALID_INPUT","message":"Could not open the editor window: there is no window system",)"
    R"("retryable":false})";

class EditorQueueTest : public CommandFixture {
 protected:
  EditorQueueTest() { app_.manage(std::make_shared<desktop::EditorQueue>()); }
};

TEST_F(EditorQueueTest, TargetsComeBackUnchangedInOrderAndTheQueueEmpties) {
  EXPECT_EQ(call("editor_take_pending").json, "[]");
  // Keys the back end knows nothing of, nested values and numbers stay as they were.
  const std::string first =
      R"({"side":"remote","sessionId":"s1","path":"/a b/ü.txt","name":"ü.txt","location":"Site",)"
      R"("tabId":"t1","webUrl":null,"webRoot":"/","extra":{"n":[1,-2,3.5,true]}})";
  const std::string second = R"({"side":"local","sessionId":null,"path":"/tmp/x","other":"kept"})";
  auto opened = call("open_editor", R"({"targets":[)" + first + "]}");
  EXPECT_FALSE(opened.ok);
  EXPECT_EQ(opened.json, kNoWindow);
  EXPECT_EQ(call("open_editor", R"({"targets":[)" + second + "," + first + "]}").json, kNoWindow);
  EXPECT_EQ(call("open_editor", R"({"targets":[]})").json, kNoWindow);
  auto taken = call("editor_take_pending");
  EXPECT_TRUE(taken.ok);
  EXPECT_EQ(taken.json, "[" + first + "," + second + "," + first + "]");
  EXPECT_EQ(call("editor_take_pending").json, "[]");
}

TEST_F(EditorQueueTest, TargetsMissingOrNotAListLeaveTheQueueAlone) {
  EXPECT_EQ(call("open_editor", R"({"targets":[{"path":"/kept"}]})").json, kNoWindow);
  auto missing = call("open_editor", "{}");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json,
            "\"invalid args `targets` for command `open_editor`: command open_editor missing required key "
            "targets\"");
  auto not_list = call("open_editor", R"({"targets":{"path":"/x"}})");
  EXPECT_FALSE(not_list.ok);
  EXPECT_NE(not_list.json.find("invalid args `targets` for command `open_editor`: "), std::string::npos)
      << not_list.json;
  EXPECT_EQ(call("editor_take_pending").json, R"([{"path":"/kept"}])");
}

// The phone layout's form: no window is made; the calling window hears "editor-open" and takes them.
class InPageEditorTest : public CommandFixture {
 protected:
  InPageEditorTest() : CommandFixture(true) { app_.manage(std::make_shared<desktop::EditorQueue>()); }
};

TEST_F(InPageEditorTest, QueuesAndTellsTheCallingWindow) {
  auto opened = call("open_editor", R"({"targets":[{"path":"/a"}],"inPage":true})");
  EXPECT_TRUE(opened.ok) << opened.json;
  EXPECT_EQ(opened.json, "null");
  EXPECT_EQ(call("open_editor", R"({"targets":[],"inPage":true})").json, "null");
  EXPECT_EQ(sent_->sent(),
            (std::vector<SentEvent>{{"main", "editor-open", "null"}, {"main", "editor-open", "null"}}));
  EXPECT_EQ(call("editor_take_pending").json, R"([{"path":"/a"}])");
  // Without it the window is still asked for, and a non-boolean is refused with the queue unchanged.
  EXPECT_EQ(call("open_editor", R"({"targets":[],"inPage":false})").json, kNoWindow);
  auto wrong = call("open_editor", R"({"targets":[{"path":"/b"}],"inPage":"yes"})");
  EXPECT_FALSE(wrong.ok);
  EXPECT_NE(wrong.json.find("invalid args `inPage` for command `open_editor`"), std::string::npos)
      << wrong.json;
  EXPECT_EQ(call("editor_take_pending").json, "[]");
}

}  // namespace
}  // namespace zav::test
