// Queue commands through the command table against a real store and an engine whose scheduler is
// not running: what queue_add checks and stores, the job's JSON form, and how the control commands
// change rows and what they announce.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/engine/event_json.hpp"
#include "core/json/json.hpp"
#include "core/json/store_records.hpp"
#include "tests/commands/command_fixture.hpp"
#include "tests/support/memory_fs.hpp"
#include "tests/support/site_builder.hpp"

namespace zav::test {
namespace {

// Sends queue commands by name through call() and checks the reply, the rows left in the store and
// the events announced. Test rows mostly come from insert(), which writes straight to the store,
// so a job can start in whatever state a case needs. Reading events() also empties it, so each
// check sees only what happened since the previous one. No scheduler moves the jobs in between,
// except in the folder walk test, which swaps in a started engine over the same store.
class QueueCommands : public CommandFixture {
 protected:
  QueueCommands() {
    use_engine();
    // Only these two sites are saved, so the ids `nope` and `gone` used below are refused as
    // unknown.
    for (const char* id : {"a", "b"})
      save_site(id);
    // These values differ from those of the rows insert() makes, which have policy ask, no
    // verification and three attempts. A job from queue_add that shows rename, verification and
    // four attempts must therefore have taken them from the settings.
    EXPECT_TRUE(state_->store->update_settings([](Settings& s) -> Status {
      s.defaultConflictPolicy = ConflictPolicy::Rename;
      s.verifyByDefault = true;
      s.maxAttempts = 4;
      return {};
    }));
  }

  void save_site(const std::string& id) {
    EXPECT_TRUE(state_->store->save_profile(test::new_site(id).host("h.test").user("u"), 1));
  }

  // Skips the checks of queue_add and announces nothing, so event checks after it see only the
  // commands. Members not set here keep their defaults, such as direction download and conflict
  // policy ask.
  TransferJob insert(const std::string& id, JobState state, std::optional<std::string> parent = std::nullopt,
                     std::int64_t created_at = 100, std::int64_t priority = 0) {
    TransferJob j;
    j.id = id;
    j.parent_id = std::move(parent);
    j.profile_id = "a";
    j.local_path = "/l/" + id;
    j.remote_path = "/r/" + id;
    j.state = state;
    j.priority = priority;
    j.max_attempts = 3;
    j.created_at = j.updated_at = created_at;
    EXPECT_TRUE(state_->store->insert_job(j));
    return j;
  }

  // The job must exist, because the lookup result is dereferenced unchecked.
  JobState state_of(const std::string& id) { return state_->store->get_job(id)->state; }
  std::vector<std::string> listed_ids() {
    std::vector<std::string> ids;
    const auto jobs = state_->store->list_jobs();
    EXPECT_TRUE(jobs);
    // A failed read is reported by the check above, and the loop then runs over an empty list
    // instead of a missing one.
    for (const auto& j : jobs.value_or(std::vector<TransferJob>{}))
      ids.push_back(j.id);
    return ids;
  }
  std::vector<std::string> event_types() {
    std::vector<std::string> types;
    for (const auto& e : events())
      types.emplace_back(event_type(e));
    return types;
  }

  static void expect_error(const webview::Reply& r, const std::string& code, const std::string& message) {
    EXPECT_FALSE(r.ok);
    // Code and message are pasted in without escaping, so neither may hold a quote or a backslash.
    // The reply must also match in member order and be marked as not retryable.
    EXPECT_EQ(r.json, R"({"code":")" + code + R"(","message":")" + message + R"(","retryable":false})");
  }
  // Several items are passed as one text joined by commas, and an empty text gives an empty list.
  static std::string items(const std::string& list) { return R"({"items":[)" + list + "]}"; }
};

using Ids = std::vector<std::string>;
using Types = std::vector<std::string>;

TEST_F(QueueCommands, AddAnswersTheJobsInItemOrderWithTheSettingsDefaults) {
  // The first item leaves out policy, verification and priority and gives a null size, so that the
  // defaults show. The second sets them all, so that each given value is seen to win over the
  // settings.
  const auto r =
      call("queue_add", items(R"({"profile_id":"a","direction":"upload","local_path":"/home/u/x",)"
                              R"("remote_path":"/srv/../x","size":null},)"
                              R"({"profile_id":"a","dest_profile_id":"b","direction":"copy",)"
                              R"("local_path":"rel/y","remote_path":"/y","is_dir":true,)"
                              R"("conflict_policy":"skip","verify":false,"priority":-3,"size":7})"));
  ASSERT_TRUE(r.ok) << r.json;
  auto jobs = json::read<std::vector<TransferJob>>(r.json);
  ASSERT_TRUE(jobs) << r.json;
  ASSERT_EQ(jobs->size(), 2u);
  const TransferJob& up = (*jobs)[0];
  EXPECT_EQ(up.remote_path, "/srv/../x");  // checked, not rewritten
  EXPECT_EQ(up.priority, 0);
  EXPECT_EQ(up.conflict_policy, ConflictPolicy::Rename);
  EXPECT_TRUE(up.verify);
  EXPECT_EQ(up.max_attempts, 4u);
  EXPECT_EQ(up.state, JobState::Queued);
  const TransferJob& copy = (*jobs)[1];
  // A copy between sites may carry a relative local path, whereas the next test has an upload with
  // `C:x` refused. A NUL byte in that path is refused for a copy too.
  EXPECT_EQ(copy.local_path, "rel/y");
  EXPECT_EQ(copy.dest_profile_id, "b");
  EXPECT_TRUE(copy.is_dir);
  EXPECT_EQ(copy.priority, -3);
  EXPECT_EQ(copy.conflict_policy, ConflictPolicy::Skip);
  EXPECT_FALSE(copy.verify);
  EXPECT_EQ(copy.bytes_total, 7u);
  EXPECT_EQ(listed_ids(), (Ids{up.id, copy.id}));
  // Both jobs are announced by one event, not one each.
  EXPECT_EQ(event_types(), Types{"jobs_added"});

  const auto empty = call("queue_add", items(""));
  EXPECT_TRUE(empty.ok);
  // An empty list is a success with an empty answer and no event.
  EXPECT_EQ(empty.json, "[]");
  EXPECT_EQ(event_types(), Types{});
}

TEST_F(QueueCommands, AddRefusesTheWholeListAtTheFirstBadItem) {
  // This item is valid and goes first in each request. If items were stored as they were checked,
  // it would be left in the list after the second one failed.
  const std::string upload =
      R"({"profile_id":"a","direction":"upload","local_path":"/x","remote_path":"/x"})";
  struct Case {
    std::string item, code, message;
  };
  const Case cases[] = {
      {R"({"profile_id":"a","direction":"upload","local_path":"C:x","remote_path":"/x"})", "PATH_INVALID",
       "invalid path: C:x is not an absolute path"},
      {R"({"profile_id":"a","direction":"download","local_path":"/x","remote_path":"/a\u0000b"})",
       "PATH_INVALID", "invalid path: path contains a NUL byte"},
      {R"({"profile_id":"a","dest_profile_id":"b","direction":"copy","local_path":"\u0000","remote_path":"/x"})",
       "PATH_INVALID", "invalid path: path contains a NUL byte"},
      {R"({"profile_id":"nope","direction":"download","local_path":"/x","remote_path":"/x"})",
       "PATH_NOT_FOUND", "not found: profile nope"},
      {R"({"profile_id":"a","dest_profile_id":"gone","direction":"copy","local_path":"/x","remote_path":"/x"})",
       "PATH_NOT_FOUND", "not found: profile gone"},
      // Direction and destination disagree: refused before any job of the list is stored.
      {R"({"profile_id":"a","direction":"copy","local_path":"/x","remote_path":"/x"})", "INVALID_INPUT",
       "invalid input: a site-to-site copy needs a destination site, and only a copy has one"},
      {R"({"profile_id":"a","dest_profile_id":"b","direction":"upload","local_path":"/x","remote_path":"/x"})",
       "INVALID_INPUT",
       "invalid input: a site-to-site copy needs a destination site, and only a copy has one"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item);
    expect_error(call("queue_add", items(upload + "," + c.item)), c.code, c.message);
    // Nothing stored and nothing announced shows that the good first item was held back as well.
    EXPECT_EQ(listed_ids(), Ids{});
    EXPECT_EQ(event_types(), Types{});
  }
}

TEST_F(QueueCommands, AddArgumentsAreReadStrictly) {
  const std::string base = R"("profile_id":"a","direction":"upload","local_path":"/x","remote_path":"/x")";
  // A null is refused for `is_dir`, although `size` accepts it in the test above. The priority
  // 9223372036854775808 is one more than a signed 64-bit number can hold, and the last row lacks
  // `profile_id`.
  const std::string refusals[] = {
      R"({"items":{}})",
      items("{" + base + R"(,"is_dir":null})"),
      items("{" + base + R"(,"size":-1})"),
      items("{" + base + R"(,"size":1.5})"),
      items("{" + base + R"(,"priority":9223372036854775808})"),
      items("{" + base + R"(,"conflict_policy":"merge"})"),
      items(R"({"profile_id":"a","direction":"sideways","local_path":"/x","remote_path":"/x"})"),
      items(R"({"direction":"upload","local_path":"/x","remote_path":"/x"})"),
  };
  for (const auto& args : refusals) {
    const auto r = call("queue_add", args);
    EXPECT_FALSE(r.ok) << args;
    // Arguments that cannot be read are answered with a plain JSON string, hence the leading
    // quote, and not with the object of code and message that expect_error compares.
    EXPECT_TRUE(r.json.starts_with("\"invalid args `items` for command `queue_add`: ")) << r.json;
  }
  const auto missing = call("queue_add", "{}");
  EXPECT_EQ(missing.json,
            "\"invalid args `items` for command `queue_add`: command queue_add missing required key items\"");
  EXPECT_EQ(listed_ids(), Ids{});
}

TEST_F(QueueCommands, JobFormWritesEveryMemberInOrderWithNulls) {
  // The row goes in without conflict details; the update below adds them, together with the
  // negative priority.
  TransferJob j = insert("j1", JobState::Conflict);
  j.priority = -5;
  j.conflict = ConflictInfo{10, 1'700'000'000, 20, std::nullopt};
  ASSERT_TRUE(state_->store->update_job(j));
  // The expected text is split right at the value of `bytes_done`, so that the same two halves
  // serve for the list reply with 0 and for the event with a very large count.
  const std::string head =
      R"({"id":"j1","parent_id":null,"profile_id":"a","dest_profile_id":null,)"
      R"("direction":"download","local_path":"/l/j1","remote_path":"/r/j1","is_dir":false,)"
      R"("state":"conflict","bytes_total":null,"bytes_done":)";
  // Built only after update_job, from the job's own `updated_at` and `version`. The reply matches
  // only if these agree with the stored row.
  const std::string tail = R"(,"priority":-5,"conflict_policy":"ask","verify":false,"attempts":0,)"
                           R"("max_attempts":3,"next_attempt_at":null,"error":null,"error_code":null,)"
                           R"("conflict":{"source_size":10,"source_modified":1700000000,"dest_size":20,)"
                           R"("dest_modified":null},"digest":null,"created_at":100,"updated_at":)" +
                           std::to_string(j.updated_at) +
                           R"(,"started_at":null,"finished_at":null,"version":)" + std::to_string(j.version) +
                           "}";
  const auto r = call("queue_list");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.json, "[" + head + "0" + tail + "]");
  // Above the signed range the count is written unsigned (the store keeps it clamped), and the
  // engine's events carry the same object.
  j.bytes_done = 9'300'000'000'000'000'000ULL;
  // The count 9300000000000000000 is above the signed limit 9223372036854775807 but fits in 64
  // unsigned bits, so writing it as a signed number would show a negative one. This job is changed
  // in memory only and never goes through the store.
  EXPECT_EQ(event_to_json(JobUpdated{j}),
            R"({"type":"job_updated","job":)" + head + "9300000000000000000" + tail + "}");
}

TEST_F(QueueCommands, ListOrdersByPriorityThenCreation) {
  EXPECT_EQ(call("queue_list").json, "[]");
  // The rows go in neither in priority order nor by age: `low` is the oldest, and `late` is
  // inserted before `early`. Higher priority goes first, so `high` with 5 leads and `low` with -1
  // ends the list. The two with priority 0 are ordered by creation time, 200 before 300.
  insert("low", JobState::Queued, std::nullopt, 100, -1);
  insert("late", JobState::Queued, std::nullopt, 300, 0);
  insert("early", JobState::Queued, std::nullopt, 200, 0);
  insert("high", JobState::Queued, std::nullopt, 400, 5);
  auto jobs = json::read<std::vector<TransferJob>>(call("queue_list").json);
  ASSERT_TRUE(jobs);
  Ids ids;
  for (const auto& j : *jobs)
    ids.push_back(j.id);
  EXPECT_EQ(ids, (Ids{"high", "early", "late", "low"}));
}

TEST_F(QueueCommands, PauseResumeCancelOneJobAndItsChildren) {
  insert("folder", JobState::Queued);
  insert("c1", JobState::Queued, "folder");
  insert("c2", JobState::Completed, "folder");
  // Pausing the folder reaches its queued child but leaves the completed one alone, so two events
  // follow and not three.
  EXPECT_TRUE(call("queue_pause", R"({"id":"folder"})").ok);
  EXPECT_EQ(state_of("folder"), JobState::Paused);
  EXPECT_EQ(state_of("c1"), JobState::Paused);
  EXPECT_EQ(state_of("c2"), JobState::Completed);
  EXPECT_EQ(event_types(), (Types{"job_updated", "job_updated"}));
  // A child can be resumed by itself. The cancel below then meets a paused folder with a queued
  // child and must end both.
  EXPECT_TRUE(call("queue_resume", R"({"id":"c1"})").ok);
  EXPECT_EQ(state_of("c1"), JobState::Queued);
  EXPECT_TRUE(call("queue_cancel", R"({"id":"folder"})").ok);
  EXPECT_EQ(state_of("folder"), JobState::Cancelled);
  EXPECT_EQ(state_of("c1"), JobState::Cancelled);
  // Cancelling also records when the job ended.
  EXPECT_TRUE(state_->store->get_job("c1")->finished_at);
  // One argument text serves all four commands; those that take no priority ignore the extra
  // member.
  for (const char* command : {"queue_pause", "queue_resume", "queue_cancel", "queue_set_priority"}) {
    SCOPED_TRACE(command);
    expect_error(call(command, R"({"id":"nope","priority":1})"), "PATH_NOT_FOUND", "not found: job nope");
  }
  expect_error(call("queue_resolve_conflict", R"({"id":"nope","policy":"skip","applyToAll":false})"),
               "PATH_NOT_FOUND", "not found: job nope");
}

TEST_F(QueueCommands, PauseAllAndResumeAllChangeOnlyJobsThatAllowIt) {
  // With no jobs at all the command still succeeds and announces nothing.
  EXPECT_TRUE(call("queue_pause_all").ok);
  EXPECT_EQ(event_types(), Types{});
  // One row for each case: two that can be paused, one that already is, and two that have ended
  // and must keep their state.
  insert("q", JobState::Queued);
  insert("w", JobState::RetryWait);
  insert("p", JobState::Paused);
  insert("f", JobState::Failed);
  insert("done", JobState::Completed);
  EXPECT_TRUE(call("queue_pause_all").ok);
  for (const char* id : {"q", "w", "p"})
    EXPECT_EQ(state_of(id), JobState::Paused) << id;
  EXPECT_EQ(state_of("f"), JobState::Failed);
  // Resuming does not restore the earlier state: `w` was waiting for a retry before the pause and
  // is now queued. The failed job is not started again by this command.
  EXPECT_TRUE(call("queue_resume_all").ok);
  for (const char* id : {"q", "w", "p"})
    EXPECT_EQ(state_of(id), JobState::Queued) << id;
  EXPECT_EQ(state_of("f"), JobState::Failed);
  EXPECT_EQ(state_of("done"), JobState::Completed);
}

TEST_F(QueueCommands, RemoveDeletesTheJobAndItsChildren) {
  // The folder is active, which does not stop its removal.
  insert("folder", JobState::Active);
  insert("c1", JobState::Queued, "folder");
  insert("c2", JobState::Failed, "folder");
  insert("other", JobState::Queued);
  EXPECT_TRUE(call("queue_remove", R"({"id":"folder"})").ok);
  EXPECT_EQ(listed_ids(), Ids{"other"});
  // Three rows are deleted but one event is sent, naming just the folder, so a listener has to
  // drop the children itself.
  auto seen = events();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(event_to_json(seen[0]), R"({"type":"job_removed","id":"folder"})");
  // Unlike pausing or cancelling, removing an unknown id succeeds, and the removal is announced
  // all the same.
  EXPECT_TRUE(call("queue_remove", R"({"id":"nope"})").ok);
  EXPECT_EQ(event_types(), Types{"job_removed"});
}

TEST_F(QueueCommands, ClearFinishedKeepsFoldersWithUnfinishedWork) {
  insert("done", JobState::Completed);
  insert("gone", JobState::Cancelled);
  insert("failed", JobState::Failed);
  insert("busy", JobState::Completed);  // a folder whose files still wait
  insert("b1", JobState::Queued, "busy");
  insert("b2", JobState::Completed, "busy");
  insert("ff", JobState::Failed);  // a failed folder keeps its finished children
  insert("f1", JobState::Completed, "ff");
  insert("ok", JobState::Completed);
  insert("o1", JobState::Completed, "ok");
  const auto first = call("queue_clear_finished");
  // The five are `done`, `gone`, `ok` with its child `o1`, and `b2`. The folder `busy` stays
  // because `b1` is still queued, yet its completed child `b2` goes, while `f1` is kept because
  // its folder failed.
  EXPECT_EQ(first.json, "5");
  // These rows share one priority and creation time, and they are expected in the order they were
  // inserted.
  EXPECT_EQ(listed_ids(), (Ids{"failed", "busy", "b1", "ff", "f1"}));
  // A second run finds nothing to clear but still sends its event, which is why two are expected
  // below.
  EXPECT_EQ(call("queue_clear_finished").json, "0");
  EXPECT_EQ(event_types(), (Types{"queue_changed", "queue_changed"}));
}

TEST_F(QueueCommands, SetPriorityWritesAVersionedChange) {
  const auto before = insert("j", JobState::Queued);
  EXPECT_TRUE(call("queue_set_priority", R"({"id":"j","priority":-7})").ok);
  const auto after = *state_->store->get_job("j");
  EXPECT_EQ(after.priority, -7);
  // The version rises by exactly one, so the change was a single write.
  EXPECT_EQ(after.version, before.version + 1);
  EXPECT_EQ(event_types(), Types{"job_updated"});
  // A fraction and a number one past the signed 64-bit range are refused while the arguments are
  // read, before the job is touched.
  for (const char* bad : {R"({"id":"j","priority":1.5})", R"({"id":"j","priority":9223372036854775808})"})
    EXPECT_TRUE(call("queue_set_priority", bad).json.starts_with("\"invalid args `priority`")) << bad;
}

TEST_F(QueueCommands, AVersionedChangeThatKeepsLosingItsWriteFailsAfterThreeTries) {
  const auto before = insert("j", JobState::Queued);
  // Another writer that wins the row's next `n` writes: the store's versioned update finds the row
  // unchanged by its own statement, as when a newer version landed between the read and the write.
  auto losses = [&](int n) {
    return state_->store->with_connection([n](db::Connection& db) -> Status {
      // The count is deleted and inserted anew, while table and trigger are created only if
      // absent, so losses() can be called again within the test. The trigger runs before each
      // update of a job: while the count is above zero it lowers it by one, and RAISE(IGNORE)
      // skips the update but keeps the lowered count. The statement therefore succeeds with no row
      // changed.
      for (const std::string& sql :
           {std::string("CREATE TABLE IF NOT EXISTS losses(n INTEGER)"), std::string("DELETE FROM losses"),
            "INSERT INTO losses VALUES (" + std::to_string(n) + ")",
            std::string("CREATE TRIGGER IF NOT EXISTS lose BEFORE UPDATE ON transfer_jobs WHEN (SELECT n "
                        "FROM losses) > 0 BEGIN UPDATE losses SET n = n - 1; SELECT RAISE(IGNORE); END")})
        ZAV_TRY_VOID(db.exec(sql));
      return {};
    });
  };
  // Three losses use up all the tries: the count goes 3, 2, 1, 0 and each write is skipped, so the
  // command gives up.
  ASSERT_TRUE(losses(3));
  expect_error(call("queue_set_priority", R"({"id":"j","priority":5})"), "INTERNAL_DB",
               "database error: job j: too many concurrent updates");
  // The failed command leaves priority and version as they were, and no event reports a change
  // that was not written.
  EXPECT_EQ(state_->store->get_job("j")->priority, 0);
  EXPECT_EQ(state_->store->get_job("j")->version, before.version);
  EXPECT_EQ(event_types(), Types{});
  // Two lost writes: the third try reads the row again and lands.
  ASSERT_TRUE(losses(2));
  // The count goes 2, 1, 0 over two skipped writes, after which the trigger no longer applies and
  // the third write goes through.
  EXPECT_TRUE(call("queue_set_priority", R"({"id":"j","priority":5})").ok);
  EXPECT_EQ(state_->store->get_job("j")->priority, 5);
  EXPECT_EQ(event_types(), Types{"job_updated"});
  ASSERT_TRUE(losses(3));
  // Settling a conflict meets the same limit of three tries and gives the same message as setting
  // a priority.
  expect_error(call("queue_resolve_conflict", R"({"id":"j","policy":"skip","applyToAll":false})"),
               "INTERNAL_DB", "database error: job j: too many concurrent updates");
  EXPECT_EQ(state_->store->get_job("j")->conflict_policy, ConflictPolicy::Ask);
}

// Every site is the one in-memory server.
class OneMemorySite final : public SiteConnector {
 public:
  explicit OneMemorySite(RemoteFsPtr fs) : fs_(std::move(fs)) {}
  // Both arguments are ignored and the same server object is handed out each time, so the test can
  // look into it afterwards for files that were uploaded.
  Task<Result<RemoteFsPtr>> connect(std::string, Prompting) override { co_return fs_; }

 private:
  RemoteFsPtr fs_;
};

TEST_F(QueueCommands, AFolderRemovedWhileItIsStillBeingWalkedGetsNoChildAfterItsDelete) {
  // A running engine whose local side holds the walk at its first listing until the test lets go.
  state_->engine->shutdown();
  // The local side is held in memory too, so the walk meets exactly these two files and its
  // listing can be held up. The engine set up by the fixture is shut down first, because another
  // takes its place over the same store.
  auto local = MemoryFs::make();
  local->add_file("/src/one.txt", "1");
  local->add_file("/src/two.txt", "2");
  auto site = MemoryFs::make();
  // `listing` tells the test that the walk has reached its first listing, and `go` tells the walk
  // to continue. `first` makes sure that only one listing takes part.
  struct Hold {
    std::atomic<bool> first{true};
    std::promise<void> listing, go;
  };
  // The callback keeps its own share, so the promises stay alive as long as the callback does.
  auto hold = std::make_shared<Hold>();
  // A shared future can be copied into the callback, which a plain one cannot.
  std::shared_future<void> go = hold->go.get_future().share();
  local->on_list([hold, go](std::vector<Entry>&) {
    // exchange() returns the old value, so the first listing alone goes on and later ones return
    // at once. Without this a second listing would set `listing` again, which throws.
    if (!hold->first.exchange(false)) return;
    hold->listing.set_value();
    go.wait();
  });
  EngineOptions options;
  // Commands and engine must work on the same store, or the removal would not reach the rows that
  // the walk adds to.
  options.store = state_->store;
  options.connector = std::make_shared<OneMemorySite>(site);
  options.local = local;
  state_->engine = Engine::make(std::move(options));
  ASSERT_TRUE(state_->engine->start(runtime_.executor()));

  const auto added = call("queue_add", items(R"({"profile_id":"a","direction":"upload","local_path":"/src",)"
                                             R"("remote_path":"/dst","is_dir":true,"size":null})"));
  ASSERT_TRUE(added.ok) << added.json;
  auto jobs = json::read<std::vector<TransferJob>>(added.json);
  ASSERT_TRUE(jobs && jobs->size() == 1u) << added.json;
  // Waits until the walk is inside the listing, so that the removal below falls in the middle of
  // it. The limit of 20 seconds keeps a walk that never starts from hanging the test here.
  ASSERT_EQ(hold->listing.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_TRUE(call("queue_remove", R"({"id":")" + jobs->front().id + R"("})").ok);
  // The walk may go on only after the removal has been answered. Released earlier, it could add
  // its children before the delete, and the case would not be tested.
  hold->go.set_value();
  // Polls for up to 1000 times 10 milliseconds, about ten seconds, until the engine has no work
  // left. Checking sooner could miss a child that is added late.
  for (int i = 0; i < 1000 && state_->engine->running_count() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(state_->engine->running_count(), 0u);
  // A child written after the delete would show up here as a row without its folder, or as a file
  // on the server below.
  EXPECT_EQ(listed_ids(), Ids{});
  EXPECT_FALSE(site->kind("/dst/one.txt"));
  EXPECT_FALSE(site->kind("/dst/two.txt"));
}

TEST_F(QueueCommands, ResolveConflictSettlesTheJobAndItsWaitingSiblings) {
  insert("folder", JobState::Completed);
  // The conflict details are added by a second write, so that the test can see them cleared once
  // the conflict is settled.
  TransferJob held = insert("held", JobState::Conflict, "folder");
  held.conflict = ConflictInfo{1, std::nullopt, 2, std::nullopt};
  ASSERT_TRUE(state_->store->update_job(held));
  insert("q1", JobState::Queued, "folder");
  insert("q2", JobState::Queued, "folder");
  insert("c", JobState::Conflict, "folder");
  insert("done", JobState::Completed, "folder");
  // Empties the event list so that the count below covers only the commands that follow.
  events();

  // `ask` would settle nothing, so it is refused even though it is a valid policy for a job.
  expect_error(call("queue_resolve_conflict", R"({"id":"held","policy":"ask","applyToAll":true})"),
               "INVALID_INPUT", "invalid input: choose overwrite, skip, rename or overwrite if newer");
  // With `applyToAll` the choice also reaches the other children of the same folder that have not
  // finished: `q1`, `q2` and `c`. Together with `held` that makes the four events expected below.
  EXPECT_TRUE(call("queue_resolve_conflict", R"({"id":"held","policy":"overwrite","applyToAll":true})").ok);
  const auto settled = *state_->store->get_job("held");
  // The settled job goes back to the queue and loses its conflict details, so it can run again
  // under the new policy.
  EXPECT_EQ(settled.state, JobState::Queued);
  EXPECT_FALSE(settled.conflict);
  for (const char* id : {"held", "q1", "q2", "c"})
    EXPECT_EQ(state_->store->get_job(id)->conflict_policy, ConflictPolicy::Overwrite) << id;
  EXPECT_EQ(state_of("c"), JobState::Queued);
  // The completed sibling keeps its old policy, since the choice no longer matters to it.
  EXPECT_EQ(state_->store->get_job("done")->conflict_policy, ConflictPolicy::Ask);
  EXPECT_EQ(event_types(), Types(4, "job_updated"));

  // Alone, on a running job: only the policy changes.
  insert("run", JobState::Active);
  EXPECT_TRUE(call("queue_resolve_conflict", R"({"id":"run","policy":"skip","applyToAll":false})").ok);
  EXPECT_EQ(state_of("run"), JobState::Active);
  EXPECT_EQ(state_->store->get_job("run")->conflict_policy, ConflictPolicy::Skip);
}

}  // namespace
}  // namespace zav::test
