// The one answer to one command request from a page. A Responder is move-only and may be answered
// from any thread; the first answer is delivered, later ones are ignored. A Responder destroyed
// without an answer rejects the request with a plain text, so a page never waits for ever on a
// request that nothing will answer.
//
// Answers are JSON texts: the command's result, or its error value (a CommandError object, or a
// JSON string for a plain-text failure). The page receives {"ok":true,"value":…} or
// {"ok":false,"error":…} (reply_envelope) and resolves or rejects its promise with the inner value.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace zav::webview {

struct Reply {
  bool ok = false;
  std::string json;  // the value (ok) or the error (not ok), as JSON text
  bool operator==(const Reply&) const = default;
};

// The text the page's bridge reads: {"ok":true,"value":<json>} or {"ok":false,"error":<json>}.
std::string reply_envelope(Reply reply);

class Responder {
 public:
  // Receives the answer exactly once; must be safe to call from any thread.
  using Sink = std::move_only_function<void(Reply)>;

  Responder() = default;  // answers nowhere
  explicit Responder(Sink sink) : sink_(std::move(sink)) {}
  Responder(Responder&& other) noexcept : sink_(std::exchange(other.sink_, nullptr)) {}
  Responder& operator=(Responder&& other) noexcept;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(std::string json) { answer({true, std::move(json)}); }
  void reject(std::string json) { answer({false, std::move(json)}); }
  // Rejects with a plain text (sent as a JSON string).
  void reject_text(std::string_view text);
  bool pending() const { return static_cast<bool>(sink_); }

 private:
  void answer(Reply reply);
  Sink sink_;
};

}  // namespace zav::webview
