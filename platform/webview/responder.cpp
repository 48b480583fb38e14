/*
 * Hands one reply to a sink and empties it, so a second answer finds nothing; the destructor and
 * move assignment reject a request still open.
 */
#include "platform/webview/responder.hpp"

#include "core/json/escape.hpp"

namespace zav::webview {

namespace {
constexpr std::string_view kUnanswered = "the command ended without an answer";
}

std::string reply_envelope(Reply reply) {
  // Put around the value where it lies: a large answer is not copied (its writer may leave room).
  const std::string_view head = reply.ok ? R"({"ok":true,"value":)" : R"({"ok":false,"error":)";
  // Nothing after the colon would break the JSON, so an empty answer is sent as null.
  std::string out = reply.json.empty() ? std::string("null") : std::move(reply.json);
  out.reserve(out.size() + head.size() + 1);
  out.insert(0, head);
  out.push_back('}');
  return out;
}

Responder& Responder::operator=(Responder&& other) noexcept {
  if (this != &other) {
    if (sink_) reject_text(kUnanswered);
    sink_ = std::exchange(other.sink_, nullptr);
  }
  return *this;
}

Responder::~Responder() {
  if (sink_) reject_text(kUnanswered);
}

void Responder::reject_text(std::string_view text) {
  reject(json::quoted(text));
}

void Responder::answer(Reply reply) {
  if (!sink_) return;
  // Emptied before the call, so a sink that comes back to this object finds it already answered.
  Sink sink = std::exchange(sink_, nullptr);
  sink(std::move(reply));
}

}  // namespace zav::webview
