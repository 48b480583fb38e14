/*
 * Checks the rules for moving a transfer between states against a table written out by hand. Every
 * ordered pair of the listed states is tried, so a move allowed by mistake fails just as a missing
 * one does. The other tests cover the wording of a refusal and which states count as finished.
 */
#include "core/engine/job_state.hpp"

#include <gtest/gtest.h>

#include <set>
#include <utility>

namespace zav {
namespace {

using S = JobState;
// The loops below see only what is listed here, so a new state must be added or its moves go
// untested.
constexpr S kAll[] = {S::Queued,    S::Preparing, S::Active, S::Paused,    S::RetryWait,
                      S::Verifying, S::Completed, S::Failed, S::Cancelled, S::Conflict};

// The allowed moves between different states, written out as the queue's rule states them.
const std::set<std::pair<S, S>> kAllowed = {
    {S::Queued, S::Preparing},    {S::Queued, S::Paused},       {S::Queued, S::Cancelled},
    {S::Preparing, S::Queued},    {S::Preparing, S::Active},    {S::Preparing, S::Paused},
    {S::Preparing, S::RetryWait}, {S::Preparing, S::Completed}, {S::Preparing, S::Failed},
    {S::Preparing, S::Cancelled}, {S::Preparing, S::Conflict},  {S::Active, S::Queued},
    {S::Active, S::Paused},       {S::Active, S::RetryWait},    {S::Active, S::Verifying},
    {S::Active, S::Completed},    {S::Active, S::Failed},       {S::Active, S::Cancelled},
    {S::Paused, S::Queued},       {S::Paused, S::Cancelled},    {S::RetryWait, S::Queued},
    {S::RetryWait, S::Preparing}, {S::RetryWait, S::Paused},    {S::RetryWait, S::Failed},
    {S::RetryWait, S::Cancelled}, {S::Verifying, S::Queued},    {S::Verifying, S::Paused},
    {S::Verifying, S::RetryWait}, {S::Verifying, S::Completed}, {S::Verifying, S::Failed},
    {S::Verifying, S::Cancelled}, {S::Failed, S::Queued},       {S::Cancelled, S::Queued},
    {S::Conflict, S::Queued},     {S::Conflict, S::Completed},  {S::Conflict, S::Cancelled},
};

TEST(JobState, EveryPairFollowsTheRule) {
  for (S from : kAll) {
    for (S to : kAll) {
      // Staying in the same state is allowed, since a row can be saved with only other fields
      // changed. Of the 100 pairs, 36 from the table and 10 equal ones are expected to pass.
      const bool expected = from == to || kAllowed.contains({from, to});
      EXPECT_EQ(can_transition(from, to), expected) << to_text(from) << " -> " << to_text(to);
    }
  }
}

TEST(JobState, RefusalNamesBothStates) {
  const CoreError e = transition_error(S::Completed, S::Queued);
  EXPECT_EQ(e.kind, CoreError::Kind::Invalid);
  EXPECT_EQ(e.message(), "invalid input: cannot move a completed transfer to queued");
  EXPECT_EQ(transition_error(S::Cancelled, S::Verifying).detail,
            "cannot move a cancelled transfer to verifying");
}

TEST(JobState, FinishedStates) {
  // Conflict is not finished, as it still waits for a decision. Failed and Cancelled are, although
  // both may be queued again.
  for (S s : kAll)
    EXPECT_EQ(is_finished(s), s == S::Completed || s == S::Failed || s == S::Cancelled);
}

}  // namespace
}  // namespace zav
