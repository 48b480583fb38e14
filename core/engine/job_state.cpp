/*
 * Packs the allowed moves into a table built at compile time, one bit mask per state, so that
 * checking a move is a bounds test, a shift and a mask.
 */
#include "core/engine/job_state.hpp"

#include <fmt/format.h>

#include <array>
#include <initializer_list>

namespace zav {

namespace {

using S = JobState;
// Must exceed the highest state value: can_transition refuses a state beyond it every move except
// to itself.
constexpr std::size_t kStates = 10;

// Row: from; bit n set: the move to state n is allowed.
constexpr std::array<std::uint16_t, kStates> make_table() {
  // Rows start at zero, and Completed gets no allow() below, so a completed job cannot move to
  // another state.
  std::array<std::uint16_t, kStates> t{};
  auto allow = [&t](S from, std::initializer_list<S> to) {
    for (S s : to)
      t[static_cast<std::size_t>(from)] |= std::uint16_t(1u << static_cast<unsigned>(s));
  };
  allow(S::Queued, {S::Preparing, S::Paused, S::Cancelled});
  allow(S::Preparing,
        {S::Queued, S::Active, S::Paused, S::RetryWait, S::Completed, S::Failed, S::Cancelled, S::Conflict});
  allow(S::Active, {S::Queued, S::Paused, S::RetryWait, S::Verifying, S::Completed, S::Failed, S::Cancelled});
  allow(S::Paused, {S::Queued, S::Cancelled});
  allow(S::RetryWait, {S::Queued, S::Preparing, S::Paused, S::Failed, S::Cancelled});
  allow(S::Verifying, {S::Queued, S::Paused, S::RetryWait, S::Completed, S::Failed, S::Cancelled});
  allow(S::Failed, {S::Queued});
  allow(S::Cancelled, {S::Queued});
  allow(S::Conflict, {S::Queued, S::Completed, S::Cancelled});
  return t;
}

constexpr auto kAllowed = make_table();

}  // namespace

bool is_finished(JobState s) {
  return s == S::Completed || s == S::Failed || s == S::Cancelled;
}

bool can_transition(JobState from, JobState to) {
  // Decided before the table, which holds no self moves: changes that leave the state alone, such
  // as Engine::set_digest, pass even on a completed job.
  if (from == to) return true;
  const auto f = static_cast<std::size_t>(from);
  const auto t = static_cast<unsigned>(to);
  return f < kStates && t < kStates && (kAllowed[f] >> t) & 1u;
}

CoreError transition_error(JobState from, JobState to) {
  return CoreError::invalid(fmt::format("cannot move a {} transfer to {}", to_text(from), to_text(to)));
}

}  // namespace zav
