/*
 * Times out a stalled wait with a single timer whose state is shared with its handler through a
 * weak pointer. Beginning a wait only stamps the start time if the timer already runs; the handler
 * compares that stamp with the clock and either re-arms or fires.
 */
#include "core/fs/ftp/idle_watch.hpp"

namespace zav::ftp {

IdleWatch::IdleWatch(Strand strand, std::chrono::steady_clock::duration limit)
    : state_(std::make_shared<State>(std::move(strand), limit)) {}

// The pending wait holds only a weak reference: dropping the state ends it.
IdleWatch::~IdleWatch() = default;

void IdleWatch::begin() {
  const auto now = std::chrono::steady_clock::now();
  state_->since = now;
  if (!state_->armed) arm(state_, now + state_->limit);
}

void IdleWatch::rest() {
  if (!state_->armed || state_->since) return;
  state_->armed = false;
  state_->timer.cancel();
}

void IdleWatch::arm(const std::shared_ptr<State>& s, std::chrono::steady_clock::time_point at) {
  s->armed = true;
  s->timer.expires_at(at);
  std::weak_ptr<State> weak = s;
  s->timer.async_wait([weak](const ErrorCode& ec) {
    auto st = weak.lock();
    if (!st) return;
    st->armed = false;
    if (ec || !st->since) return;
    const auto due = *st->since + st->limit;
    // With a 30 s limit armed at 0 and a newer wait begun at 20, the expiry at 30 re-arms for 50.
    if (std::chrono::steady_clock::now() < due) {
      arm(st, due);
      return;
    }
    st->fired = true;
    for (Closable* c : st->members)
      c->close();
    if (st->on_fire) st->on_fire();
  });
}

}  // namespace zav::ftp
