// FakeStepHost: the transfer step's host over one in-memory job row, for tests of the step without
// a database: versioned changes follow the state rule the step relies on (moves to "active" only
// from "preparing"/"active", to "verifying" only from "active"/"verifying"), events and progress
// are recorded, saved sites are a map. A hook runs before each change, e.g. to pause the job.
// Threads: one mutex guards everything; never held across a co_await.
#pragma once

#include "core/engine/step_host.hpp"

#include <fmt/format.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace zav::test {

class FakeStepHost final : public StepHost {
 public:
  // `limiters`: shared with other hosts when several jobs must share one limit; own ones if null.
  FakeStepHost(TransferJob job, RemoteFsPtr local, std::shared_ptr<Limiters> limiters = nullptr)
      : row_(std::move(job)),
        local_(std::move(local)),
        limiters_(limiters ? std::move(limiters) : std::make_shared<Limiters>()) {}

  Task<Result<TransferJob>> update_job_with(std::string job_id, JobChange change) override {
    std::function<void(TransferJob&)> hook;
    {
      std::lock_guard lock(mu_);
      hook = before_change_;
    }
    if (hook) {
      std::lock_guard lock(mu_);
      hook(row_);
    }
    std::lock_guard lock(mu_);
    if (job_id != row_.id) co_return fail(CoreError::not_found(fmt::format("job {}", job_id)));
    TransferJob copy = row_;
    const JobState from = copy.state;
    change(copy);
    if (!allowed(from, copy.state))
      co_return fail(CoreError::invalid(
          fmt::format("cannot move a {} transfer to {}", to_text(from), to_text(copy.state))));
    copy.version += 1;
    row_ = copy;
    updates_.push_back(copy);
    co_return copy;
  }
  void note_replaced(const std::string& job_id) override {
    std::lock_guard lock(mu_);
    replaced_.insert(job_id);
  }
  Task<Result<Profile>> load_profile(std::string profile_id) override {
    std::lock_guard lock(mu_);
    auto it = profiles_.find(profile_id);
    if (it == profiles_.end()) co_return fail(CoreError::not_found(fmt::format("profile {}", profile_id)));
    co_return it->second;
  }
  Task<Status> row_ready() override {
    std::function<Status()> gate;
    {
      std::lock_guard lock(mu_);
      gate = row_ready_;
    }
    co_return gate ? gate() : Status{};
  }
  RemoteFsPtr local_fs() override { return local_; }
  bool settles_staged_files() const override { return settles_; }
  Limiters& limiters() override { return *limiters_; }
  SourceMarks& source_marks() override { return marks_; }
  FreeDestinations& free_destinations() override { return free_; }
  void publish_progress(const ProgressSample& sample) override {
    std::lock_guard lock(mu_);
    samples_.push_back(sample);
  }
  Status save_progress(const std::string& job_id, std::uint64_t done,
                       std::optional<std::uint64_t> total) override {
    std::lock_guard lock(mu_);
    if (job_id != row_.id) return fail(CoreError::not_found(job_id));
    row_.bytes_done = done;
    if (total) row_.bytes_total = total;
    ++saves_;
    return {};
  }

  // --- set-up and inspection ---
  void add_profile(Profile p) {
    std::lock_guard lock(mu_);
    profiles_[p.id] = std::move(p);
  }
  // Called where the step waits for the row's start; its answer is the gate's.
  void on_row_ready(std::function<Status()> gate) {
    std::lock_guard lock(mu_);
    row_ready_ = std::move(gate);
  }
  void before_change(std::function<void(TransferJob&)> hook) {
    std::lock_guard lock(mu_);
    before_change_ = std::move(hook);
  }
  TransferJob row() const {
    std::lock_guard lock(mu_);
    return row_;
  }
  // The host puts staged files on a disk with batched syncs in place itself (StepStaged).
  void set_settles(bool s) { settles_ = s; }
  void set_row(TransferJob job) {
    std::lock_guard lock(mu_);
    row_ = std::move(job);
  }
  std::vector<TransferJob> updates() const {
    std::lock_guard lock(mu_);
    return updates_;
  }
  bool replaced(const std::string& id) const {
    std::lock_guard lock(mu_);
    return replaced_.contains(id);
  }
  std::vector<ProgressSample> samples() const {
    std::lock_guard lock(mu_);
    return samples_;
  }
  int saves() const {
    std::lock_guard lock(mu_);
    return saves_;
  }

 private:
  static bool allowed(JobState from, JobState to) {
    if (from == to) return true;
    if (to == JobState::Active) return from == JobState::Preparing;
    if (to == JobState::Verifying) return from == JobState::Active;
    return true;
  }

  mutable std::mutex mu_;
  TransferJob row_;
  RemoteFsPtr local_;
  std::shared_ptr<Limiters> limiters_;
  SourceMarks marks_;
  FreeDestinations free_;
  std::atomic<bool> settles_{false};
  std::map<std::string, Profile> profiles_;
  std::set<std::string> replaced_;
  std::vector<TransferJob> updates_;
  std::vector<ProgressSample> samples_;
  std::function<void(TransferJob&)> before_change_;
  std::function<Status()> row_ready_;
  int saves_ = 0;
};

}  // namespace zav::test
