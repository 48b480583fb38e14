// An AI provider's replies as the exchange reads them: the first byte picks the reader (messages
// reply, chat-completions reply, model list, error message), the rest is the reply body, parsed as
// the sender parses it (text that is not JSON reads as null). Checks: the model list is sorted.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "core/ai/ai_http.hpp"
#include "core/ai/chat_round.hpp"
#include "core/ai/provider_formats.hpp"
#include "core/json/parse.hpp"
#include "fuzz/fuzz_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zav;
  if (size == 0) return 0;
  const auto body = fuzz::text_of(data + 1, size - 1);
  auto parsed = json::parse(body, {.keep_duplicates = true});
  const json::Value reply = parsed ? std::move(*parsed) : json::Value();
  switch (data[0] % 4) {
    case 0:
      (void)read_anthropic_reply(reply);
      break;
    case 1:
      (void)read_openai_reply(reply);
      break;
    case 2: {
      const auto ids = model_ids_of(reply);
      fuzz::check(std::is_sorted(ids.begin(), ids.end()), "model ids sorted");
      break;
    }
    default:
      (void)ai_error_message(reply, body);
      break;
  }
  return 0;
}
