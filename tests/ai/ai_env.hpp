// What the assistant tests share: the fake provider, a runtime, connections on the fake and the
// turn and model list run to their end.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/ai/chat_round.hpp"
#include "core/async/block_on.hpp"
#include "core/async/runtime.hpp"
#include "tests/support/fake_ai_provider.hpp"

namespace zav::test {

// Points an assistant test at the fake provider and runs its calls to their end. A test makes a
// connection from one of the fake's base addresses; the fixture's turn and models then start the
// chat round or the model list on the fixture's runtime and block until the result is there. Both
// use link, which carries the fake's CA file and a time limit.
inline AiConnection fake_connection(std::string base, AiProvider provider = AiProvider::Anthropic,
                                    std::string model = "test-model", std::string name = "Fake") {
  return AiConnection{"c1", std::move(name), provider, std::move(base), std::move(model)};
}

inline std::string golden(const std::string& file) {
  std::ifstream in(std::string(ZAV_SOURCE_DIR) + "/tests/ai/golden/" + file);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // Trailing line ends are dropped, so a golden file may end in a newline and still equal the text
  // compared with it. A file that cannot be opened reads as an empty string.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

class AiTest : public ::testing::Test {
 protected:
  const FakeAiProvider& fake = fake_ai_provider();
  Runtime rt{2, 1};

  AiLink link(std::chrono::milliseconds total = std::chrono::seconds(30)) {
    AiLink l{rt.executor()};
    l.options.extra_ca_file = fake.ca_file();
    l.options.total_timeout = total;
    return l;
  }
  Result<ChatReply> turn(std::optional<std::string> key, AiConnection c, std::vector<ChatMsg> messages = {},
                         std::vector<ToolDef> tools = {}, std::string system = "be brief",
                         std::optional<AiLink> with = std::nullopt) {
    // A link given by the caller replaces the default one whole, so it has to start from link() to
    // keep the fake's CA file.
    return block_on(rt.executor(), chat_round(with ? *with : link(), std::move(key), std::move(c),
                                              std::move(system), std::move(messages), std::move(tools)));
  }
  Result<std::vector<std::string>> models(std::optional<std::string> key, AiConnection c) {
    return block_on(rt.executor(), list_ai_models(link(), std::move(key), std::move(c)));
  }
};

inline std::vector<ChatMsg> one_question(std::string text = "hello") {
  std::vector<ChatMsg> m;
  m.push_back(ChatMsg{"user", {TextBlock{std::move(text)}}, std::nullopt});
  return m;
}

}  // namespace zav::test
