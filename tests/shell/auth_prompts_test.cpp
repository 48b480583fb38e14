// The login prompter: the "auth-prompt" event, answers through auth_prompt_answer, and every way a
// prompt ends without an answer leaving nothing pending.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <thread>

#include "core/json/parse.hpp"
#include "desktop/commands/command_table.hpp"
#include "desktop/prompter/auth_prompts.hpp"
#include "tests/shell/recording_events.hpp"
#include "tests/support/task_runner.hpp"

namespace zav::desktop {
namespace {

using Answer = std::optional<std::vector<std::string>>;

// Runs the login prompter against a recording event sink and the real command table. A test calls
// make first, which puts the prompter into app_, and then starts a question with ask, a coroutine
// on the runtime whose result comes back as a future. prompt_id waits for the event and takes the
// id from it, reply_to sends an answer under that id, and the future then gives what the login
// would receive. The sink keeps its events for the whole test, so a later prompt is found by its
// index.
class AuthPromptsTest : public ::testing::Test {
 protected:
  // The prompter is built on the same app_ that reply_to hands to the command table, and managed
  // there. The default of 30 seconds keeps the deadline away from a test that answers at once.
  std::shared_ptr<AuthPrompts> make(std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    AppParts parts;
    parts.events = events_;
    parts.executor = runner_.runtime().executor();
    app_ = App(std::move(parts));
    auto prompts = std::make_shared<AuthPrompts>(app_, deadline);
    app_.manage(prompts);
    return prompts;
  }

  // Answers through the command table, as the page does: the reply (null, or the error).
  webview::Reply reply_to(const std::string& args) {
    CommandRegistry table({}, app_);
    register_commands(table);
    webview::Reply got;
    // The responder writes to the local got by reference, so the reply has to arrive before
    // dispatch returns.
    webview::CommandRequest request{"main", "auth_prompt_answer", args,
                                    webview::Responder([&got](webview::Reply r) { got = std::move(r); })};
    EXPECT_TRUE(table.dispatch(request));
    return got;
  }

  // Starts ask on the runtime; the future gives its answer.
  std::future<Answer> ask(const std::shared_ptr<AuthPrompts>& prompts, std::vector<PromptItem> items) {
    return asio::co_spawn(runner_.runtime().executor(),
                          prompts->ask("u@127.0.0.1", "2FA", "enter the code", std::move(items)),
                          asio::use_future);
  }

  // The id of the n-th prompt sent, once it has been sent.
  std::string prompt_id(std::size_t n = 0) {
    // The event is sent from the runtime while this thread polls: 500 tries of 5 ms, about 2.5
    // seconds. After that a text that is no id comes back, so the test fails instead of hanging.
    for (int i = 0; i < 500; ++i) {
      const auto sent = events_->sent();
      if (sent.size() > n) {
        auto value = json::parse(sent[n].payload);
        return value ? std::string(value->find("id")->as_string()) : "unreadable";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "never sent";
  }

  // Declared first and so destroyed last: the runtime outlives app_, which holds its executor.
  test::TaskRunner runner_;
  App app_;
  std::shared_ptr<test::RecordingEvents> events_ = std::make_shared<test::RecordingEvents>();
};

TEST_F(AuthPromptsTest, ThePageSeesTheQuestionsAndItsAnswersReachTheLogin) {
  auto prompts = make();
  auto answer = ask(prompts, {{"Code:", false}, {"Name:", true}});
  // The id is not known beforehand, so it is read from the event and put into the expected
  // payload.
  const std::string id = prompt_id();
  const test::SentEvent sent = events_->sent().at(0);
  EXPECT_EQ(sent.event, "auth-prompt");
  EXPECT_EQ(sent.payload,
            R"({"id":")" + id +
                R"(","server":"u@127.0.0.1","name":"2FA","instructions":"enter the code",)"
                R"("prompts":[{"prompt":"Code:","echo":false},{"prompt":"Name:","echo":true}]})");
  EXPECT_EQ(id.size(), 36u);
  // Three answers to two questions: the count is not checked, and the extra one reaches the login
  // too.
  EXPECT_EQ(reply_to(R"({"id":")" + id + R"(","answers":["123456","me","extra"]})"),
            (webview::Reply{true, "null"}));
  // get waits for the coroutine to end, so the pending count below is read after its clean-up.
  EXPECT_EQ(answer.get(), (Answer{{"123456", "me", "extra"}}));
  EXPECT_EQ(prompts->pending_count(), 0u);
  // A second answer for the same id is refused.
  EXPECT_FALSE(reply_to(R"({"id":")" + id + R"(","answers":["again"]})").ok);
}

TEST_F(AuthPromptsTest, DeclinedTimedOutAndUnknownPromptsLeaveNothingPending) {
  auto prompts = make(std::chrono::milliseconds(200));
  // A prompt without questions is still sent and still waits for a reply.
  auto declined = ask(prompts, {});
  const std::string first = prompt_id(0);
  EXPECT_EQ(reply_to(R"({"id":")" + first + R"("})"), (webview::Reply{true, "null"}));  // answers left out
  EXPECT_EQ(declined.get(), std::nullopt);

  auto unanswered = ask(prompts, {{"Code:", false}});
  // Index 1, because the declined prompt's event is still in the sink at 0.
  const std::string second = prompt_id(1);
  EXPECT_EQ(unanswered.get(), std::nullopt);  // the deadline passed
  EXPECT_EQ(prompts->pending_count(), 0u);
  EXPECT_EQ(
      reply_to(R"({"id":")" + second + R"(","answers":["1"]})"),
      (webview::Reply{false, R"({"code":"INVALID_INPUT","message":"invalid input: this login prompt is not )"
                             R"(waiting for an answer","retryable":false})"}));

  // The first has no id, the second an id of the wrong type, the third a number among the answers,
  // and the last is not JSON. Each must still get a reply, as reply_to checks that the command was
  // dispatched.
  for (std::string_view bad : {R"({"answers":null})", R"({"id":5})", R"({"id":"x","answers":[1]})", "[]x"})
    EXPECT_FALSE(reply_to(std::string(bad)).ok) << bad;
}

}  // namespace
}  // namespace zav::desktop
