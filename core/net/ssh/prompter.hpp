// The bridge that puts keyboard-interactive login questions to the user. The connector holds one
// (optional) and hands it to every SSH login it starts; the application's implementation shows the
// questions in the window.
// Threads: `ask` may be awaited from any task; several logins may ask at once.
// Answers: the list of answers in prompt order, or none when the user cancelled, did not answer in
// time, or the question could not be shown. It never fails.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/async/runtime.hpp"

namespace zav {

struct PromptItem {
  std::string text;
  bool echo = false;  // true: the answer may be shown while typed
  bool operator==(const PromptItem&) const = default;
};

class Prompter {
 public:
  virtual ~Prompter() = default;
  virtual Task<std::optional<std::vector<std::string>>> ask(std::string server, std::string name,
                                                            std::string instructions,
                                                            std::vector<PromptItem> prompts) = 0;
};

using PrompterPtr = std::shared_ptr<Prompter>;

}  // namespace zav
