#include "core/async/cancel.hpp"

#include <optional>

namespace zav {

struct CancellationToken::State {
  struct Wake {
    State* state;
    void operator()() const { state->wake_all(); }
  };
  struct Link {
    State* child;
    void operator()() const { child->source.request_stop(); }
  };

  // Order matters: the parent link is torn down first, so a parent cancelling right now finishes
  // with this state before it goes.
  std::stop_source source;
  std::mutex mutex;
  detail::SignalQueue waiters;
  std::optional<std::stop_callback<Wake>> wake;
  std::optional<std::stop_callback<Link>> parent_link;

  State() { wake.emplace(source.get_token(), Wake{this}); }

  void wake_all() { detail::signal_all(*this); }
};

CancellationToken::CancellationToken() : s_(std::make_shared<State>()) {}

void CancellationToken::cancel() const {
  s_->source.request_stop();
}

bool CancellationToken::is_cancelled() const {
  return s_->source.stop_requested();
}

std::stop_token CancellationToken::stop_token() const {
  return s_->source.get_token();
}

CancellationToken CancellationToken::child() const {
  auto c = std::make_shared<State>();
  c->parent_link.emplace(s_->source.get_token(), State::Link{c.get()});  // runs at once if cancelled
  return CancellationToken(std::move(c));
}

CancelRegistration CancellationToken::on_cancel(std::function<void()> fn) const {
  return CancelRegistration(
      std::make_unique<std::stop_callback<std::function<void()>>>(s_->source.get_token(), std::move(fn)));
}

void CancellationToken::start_wait(const std::shared_ptr<State>& s, detail::SignalWaiter w) {
  // Checked under the lock: a cancel that lands after this check drains the queue after we park.
  detail::start_signal_wait(s, std::move(w), [](const State& st) { return st.source.stop_requested(); });
}

}  // namespace zav
