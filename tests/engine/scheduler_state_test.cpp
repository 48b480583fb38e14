// The scheduler's state on its own: the runnable view's order and lanes, fairness with a long
// queue held back by the per-server limit, retries by their time, site holds, slots given back.
#include "core/engine/job_keys.hpp"
#include "core/engine/scheduler.hpp"

#include <gtest/gtest.h>

namespace zav {
namespace {

using S = JobState;

TransferJob queued(const std::string& id, const std::string& site, std::int64_t priority = 0,
                   std::int64_t created_at = 100) {
  TransferJob j;
  j.id = id;
  j.profile_id = site;
  j.direction = Direction::Download;
  j.remote_path = "/r/" + id;
  j.local_path = "/l/" + id;
  j.priority = priority;
  j.created_at = created_at;
  j.state = S::Queued;
  return j;
}

std::vector<std::string> ids(const std::vector<Scheduler::Start>& starts) {
  std::vector<std::string> out;
  for (const auto& s : starts)
    out.push_back(s.id);
  return out;
}

using Ids = std::vector<std::string>;

TEST(SchedulerState, QueueOrderIsPriorityThenCreationThenInsertion) {
  Scheduler s;
  CancellationToken parent;
  s.note(queued("late", "X", 0, 200), 1);
  s.note(queued("second", "Y", 0, 100), 3);
  s.note(queued("first", "Z", 0, 100), 2);
  s.note(queued("urgent", "X", 5, 300), 4);
  EXPECT_EQ(ids(s.choose(10, 10, parent, 0)), (Ids{"urgent", "first", "second", "late"}));
  EXPECT_EQ(s.running_count(), 4u);
  EXPECT_EQ(s.runnable_count(), 0u);
}

TEST(SchedulerState, LimitsAndSlotsGivenBack) {
  Scheduler s;
  CancellationToken parent;
  auto copy = queued("copy", "X", 9);
  copy.direction = Direction::Copy;
  copy.dest_profile_id = "Y";
  s.note(copy, 1);
  s.note(queued("of-y", "Y", 8), 2);
  s.note(queued("x2", "X", 7), 3);
  auto same_file = queued("same-file", "Z", 6);
  same_file.local_path = "/l/z";
  auto other_same = queued("other-same", "Z", 5);
  other_same.local_path = "/l/z";
  s.note(same_file, 4);
  s.note(other_same, 5);
  // A copy holds a slot on both sites; one writer per file.
  EXPECT_EQ(ids(s.choose(10, 1, parent, 0)), (Ids{"copy", "same-file"}));
  EXPECT_TRUE(s.choose(10, 1, parent, 0).empty());
  s.finished("copy");
  s.finished("same-file");
  EXPECT_EQ(ids(s.choose(10, 1, parent, 0)), (Ids{"of-y", "x2", "other-same"}));
  // max_concurrent counts every running job.
  s.note(queued("w", "W"), 6);
  EXPECT_TRUE(s.choose(3, 1, parent, 0).empty());
}

TEST(SchedulerState, AnotherSiteStartsAtOnceBehindAHundredThousandHeldJobs) {
  Scheduler s;
  CancellationToken parent;
  for (int i = 0; i < 100'000; ++i)
    s.note(queued("x" + std::to_string(i), "X", 0, 100), i + 1);
  EXPECT_EQ(s.choose(20, 10, parent, 0).size(), 10u);  // X is full
  s.note(queued("y", "Y", 0, 200), 200'000);
  EXPECT_EQ(ids(s.choose(20, 10, parent, 0)), (Ids{"y"}));
  EXPECT_EQ(s.runnable_count(), 99'990u);
}

TEST(SchedulerState, RowStatesMoveJobsBetweenQueueAndWaits) {
  Scheduler s;
  CancellationToken parent;
  auto j = queued("j", "X");
  s.note(j, 1);
  j.state = S::RetryWait;
  j.next_attempt_at = 50;
  s.note(j);
  EXPECT_EQ(s.runnable_count(), 0u);
  EXPECT_TRUE(s.due_retries(49).empty());
  EXPECT_EQ(s.due_retries(50), (Ids{"j"}));
  EXPECT_EQ(s.next_due(0), 50);
  auto none = queued("no-time", "Y");
  none.state = S::RetryWait;
  s.note(none, 2);
  EXPECT_EQ(s.due_retries(0), (Ids{"no-time"}));  // no time: due now
  s.forget_wait("no-time");
  // Queued again, the job keeps its place before a later one.
  s.note(queued("later", "X"), 5);
  j.state = S::Queued;
  s.note(j);
  EXPECT_EQ(s.waiting_count(), 0u);
  EXPECT_EQ(ids(s.choose(10, 10, parent, 0)), (Ids{"j", "later"}));
  // Any other state leaves the view.
  s.note(queued("gone", "Z"), 6);
  auto paused = queued("gone", "Z");
  paused.state = S::Paused;
  s.note(paused);
  EXPECT_TRUE(s.choose(10, 10, parent, 0).empty());
}

TEST(SchedulerState, AHeldSiteWaitsThenOneJobTriesIt) {
  Scheduler s;
  CancellationToken parent;
  for (auto id : {"a", "b", "c"})
    s.note(queued(id, "X"), id[0]);
  s.note(queued("y", "Y"), 'y');
  s.hold_site("X", 100);
  EXPECT_EQ(s.next_due(50), 100);
  EXPECT_EQ(ids(s.choose(10, 10, parent, 99)), (Ids{"y"}));
  EXPECT_EQ(ids(s.choose(10, 10, parent, 100)), (Ids{"a"}));  // the one that tries
  EXPECT_TRUE(s.choose(10, 10, parent, 200).empty());
  s.finished("a");
  s.end_site_turn("a");
  EXPECT_EQ(ids(s.choose(10, 10, parent, 200)), (Ids{"b"}));
  s.site_reached("X");
  EXPECT_EQ(ids(s.choose(10, 10, parent, 200)), (Ids{"c"}));
}

// The try after a hold goes to the job whose back-off set it: a fresh job starting in the moment
// between the hold's end and that retry's wake-up would spend an attempt on a site still down.
TEST(SchedulerState, TheRetryBehindAHoldTriesTheSiteFirst) {
  Scheduler s;
  CancellationToken parent;
  s.note(queued("a", "X"), 1);
  s.note(queued("b", "X"), 2);
  auto waiting = queued("a", "X");
  waiting.state = S::RetryWait;
  waiting.next_attempt_at = 100;
  waiting.version = 1;
  s.note(waiting);
  s.hold_site("X", 100, "a");
  EXPECT_TRUE(s.choose(10, 10, parent, 100).empty());
  EXPECT_EQ(s.due_retries(100), (Ids{"a"}));
  auto woken = queued("a", "X");
  woken.version = 2;
  s.note(woken);
  EXPECT_EQ(ids(s.choose(10, 10, parent, 100)), (Ids{"a"}));
  // Failed for good: nobody's retry is behind the hold, so the next job tries once it is over.
  auto failed = queued("a", "X");
  failed.state = S::Failed;
  failed.version = 3;
  s.note(failed);
  s.hold_site("X", 150, "a");
  s.end_site_turn("a");
  s.finished("a");
  EXPECT_TRUE(s.choose(10, 10, parent, 149).empty());
  EXPECT_EQ(ids(s.choose(10, 10, parent, 150)), (Ids{"b"}));
}

// A resume asked while a paused job's runner is still ending is kept for that runner: its final
// row would stand over a change made now. A job running unstopped, or not running, keeps none.
TEST(SchedulerState, AResumeDuringAStopWaitsForTheRunnersEnd) {
  Scheduler s;
  CancellationToken parent;
  s.note(queued("a", "X"), 1);
  s.note(queued("b", "X"), 2);
  ASSERT_EQ(ids(s.choose(10, 10, parent, 0)), (Ids{"a", "b"}));
  EXPECT_FALSE(s.ask_resume("a"));  // running, nobody stopped it
  EXPECT_FALSE(s.ask_resume("z"));  // not running
  ASSERT_TRUE(s.stop("a", StopReason::Pause));
  EXPECT_TRUE(s.ask_resume("a"));
  EXPECT_TRUE(s.finished("a"));
  EXPECT_FALSE(s.ask_resume("a"));
  EXPECT_FALSE(s.finished("b"));
}

// A job whose file waits for its batch holds no slot, but keeps its file and stays stoppable.
TEST(SchedulerState, ASettlingJobFreesItsSlotsButNotItsFile) {
  Scheduler s;
  CancellationToken parent;
  s.note(queued("a", "X"), 1);
  auto same = queued("same", "X");
  same.local_path = "/l/a";
  s.note(same, 2);
  s.note(queued("b", "X"), 3);
  auto started = s.choose(1, 1, parent, 0);
  ASSERT_EQ(ids(started), (Ids{"a"}));
  s.settling("a");
  s.settling("a");  // once only
  EXPECT_EQ(ids(s.choose(1, 1, parent, 0)), (Ids{"b"}));
  EXPECT_TRUE(s.choose(1, 1, parent, 0).empty());
  EXPECT_TRUE(s.is_running("a"));
  EXPECT_TRUE(s.stop("a", StopReason::Cancel));
  EXPECT_TRUE(started[0].token.is_cancelled());
  s.finished("b");
  EXPECT_TRUE(s.choose(1, 1, parent, 0).empty());  // "same" writes a's file
  s.finished("a");
  EXPECT_EQ(ids(s.choose(1, 1, parent, 0)), (Ids{"same"}));
  EXPECT_EQ(s.running_count(), 1u);
}

TEST(SchedulerState, StopsAndShutDownReachTheRunningJobs) {
  Scheduler s;
  CancellationToken parent;
  s.note(queued("a", "X"), 1);
  s.note(queued("b", "Y"), 2);
  auto started = s.choose(10, 10, parent, 0);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(s.stop("a", StopReason::Pause));
  EXPECT_FALSE(s.stop("nope", StopReason::Pause));
  EXPECT_TRUE(started[0].token.is_cancelled());
  EXPECT_EQ(started[0].stop->get(), StopReason::Pause);
  EXPECT_FALSE(started[1].token.is_cancelled());
  s.cancel_running();
  EXPECT_TRUE(started[1].token.is_cancelled());
  EXPECT_EQ(started[1].stop->get(), StopReason::None);
  parent.cancel();
  s.note(queued("c", "Z"), 3);
  EXPECT_TRUE(s.choose(10, 10, parent, 0).empty());
}

}  // namespace
}  // namespace zav
