// The login prompter: the "auth-prompt" event, answers through auth_prompt_answer, and every way a
// prompt ends without an answer leaving nothing pending.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

#include <future>
#include <thread>

#include "core/json/parse.hpp"
#include "desktop/prompter/auth_prompts.hpp"
#include "tests/shell/recording_events.hpp"
#include "tests/support/task_runner.hpp"

namespace zav::desktop {
namespace {

using Answer = std::optional<std::vector<std::string>>;

class AuthPromptsTest : public ::testing::Test {
 protected:
  std::shared_ptr<AuthPrompts> make(std::chrono::milliseconds deadline = std::chrono::seconds(30)) {
    AppParts parts;
    parts.events = events_;
    parts.executor = runner_.runtime().executor();
    return std::make_shared<AuthPrompts>(App(std::move(parts)), deadline);
  }

  // Starts ask on the runtime; the future gives its answer.
  std::future<Answer> ask(const std::shared_ptr<AuthPrompts>& prompts, std::vector<PromptItem> items) {
    return asio::co_spawn(runner_.runtime().executor(),
                          prompts->ask("u@127.0.0.1", "2FA", "enter the code", std::move(items)),
                          asio::use_future);
  }

  // The id of the n-th prompt sent, once it has been sent.
  std::string prompt_id(std::size_t n = 0) {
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

  test::TaskRunner runner_;
  std::shared_ptr<test::RecordingEvents> events_ = std::make_shared<test::RecordingEvents>();
};

TEST_F(AuthPromptsTest, ThePageSeesTheQuestionsAndItsAnswersReachTheLogin) {
  auto prompts = make();
  auto answer = ask(prompts, {{"Code:", false}, {"Name:", true}});
  const std::string id = prompt_id();
  const test::SentEvent sent = events_->sent().at(0);
  EXPECT_EQ(sent.event, "auth-prompt");
  EXPECT_EQ(sent.payload,
            R"({"id":")" + id +
                R"(","server":"u@127.0.0.1","name":"2FA","instructions":"enter the code",)"
                R"("prompts":[{"prompt":"Code:","echo":false},{"prompt":"Name:","echo":true}]})");
  EXPECT_EQ(id.size(), 36u);
  EXPECT_EQ(auth_prompt_answer(*prompts, R"({"id":")" + id + R"(","answers":["123456","me","extra"]})"),
            "null");
  EXPECT_EQ(answer.get(), (Answer{{"123456", "me", "extra"}}));
  EXPECT_EQ(prompts->pending_count(), 0u);
  // A second answer for the same id is refused.
  EXPECT_FALSE(auth_prompt_answer(*prompts, R"({"id":")" + id + R"(","answers":["again"]})"));
}

TEST_F(AuthPromptsTest, DeclinedTimedOutAndUnknownPromptsLeaveNothingPending) {
  auto prompts = make(std::chrono::milliseconds(200));
  auto declined = ask(prompts, {});
  const std::string first = prompt_id(0);
  EXPECT_EQ(auth_prompt_answer(*prompts, R"({"id":")" + first + R"("})"), "null");  // answers left out
  EXPECT_EQ(declined.get(), std::nullopt);

  auto unanswered = ask(prompts, {{"Code:", false}});
  const std::string second = prompt_id(1);
  EXPECT_EQ(unanswered.get(), std::nullopt);  // the deadline passed
  EXPECT_EQ(prompts->pending_count(), 0u);
  auto late = auth_prompt_answer(*prompts, R"({"id":")" + second + R"(","answers":["1"]})");
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().message(), "invalid input: this login prompt is not waiting for an answer");

  for (std::string_view bad : {R"({"answers":null})", R"({"id":5})", R"({"id":"x","answers":[1]})", "[]x"})
    EXPECT_FALSE(auth_prompt_answer(*prompts, bad)) << bad;
}

}  // namespace
}  // namespace zav::desktop
