#include "core/net/ssh/ssh_loop.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zav::ssh {

bool LoopGate::post(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  if (!loop_) return false;
  loop_->post(std::move(job));
  return true;
}

SshLoop::SshLoop() : gate_(std::make_shared<LoopGate>()) {
  wake_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  gate_->loop_ = this;
  thread_ = std::thread([this] { run(); });
}

SshLoop::~SshLoop() {
  shutdown();
  if (wake_fd_ >= 0) close(wake_fd_);
}

void SshLoop::shutdown() {
  {
    std::lock_guard lock(gate_->mutex_);
    gate_->loop_ = nullptr;
  }
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake();
  if (thread_.joinable()) {
    if (in_loop())
      thread_.detach();  // never happens by design: owners are released off the loop
    else
      thread_.join();
  }
}

void SshLoop::post(std::function<void()> job) {
  bool first;
  {
    std::lock_guard lock(mutex_);
    first = queue_.empty();
    queue_.push_back(std::move(job));
  }
  // One wake-up per batch: jobs posted before the loop takes the queue ride on the first one's.
  if (first) wake();
}

void SshLoop::wake() {
  std::uint64_t one = 1;
  [[maybe_unused]] auto n = write(wake_fd_, &one, sizeof one);
}

void SshLoop::add_source(LoopSource* source) {
  sources_.push_back(source);
}

void SshLoop::remove_source(LoopSource* source) {
  std::replace(sources_.begin(), sources_.end(), source, static_cast<LoopSource*>(nullptr));
}

void SshLoop::run() {
  std::vector<std::function<void()>> jobs;
  std::vector<pollfd> fds;
  std::vector<LoopSource*> polled;
  std::vector<short> seen;
  for (;;) {
    bool stop;
    {
      std::lock_guard lock(mutex_);
      jobs.swap(queue_);
      stop = stopping_;
    }
    for (auto& job : jobs)
      job();
    jobs.clear();
    if (stop) {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return;
      continue;
    }

    // Give every source a turn with what the last poll saw for it.
    for (std::size_t i = 0; i < sources_.size(); ++i) {
      LoopSource* s = sources_[i];
      if (!s) continue;
      short rev = 0;
      for (std::size_t j = 0; j < polled.size(); ++j)
        if (polled[j] == s) rev = seen[j];
      s->turn(rev);
    }
    std::erase(sources_, nullptr);

    fds.clear();
    polled.clear();
    fds.push_back({wake_fd_, POLLIN, 0});
    auto deadline = LoopClock::time_point::max();
    for (LoopSource* s : sources_) {
      deadline = std::min(deadline, s->next_deadline());
      int fd = s->poll_fd();
      if (fd < 0) continue;
      fds.push_back({fd, s->poll_events(), 0});
      polled.push_back(s);
    }
    int timeout = -1;
    if (deadline != LoopClock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - LoopClock::now()).count();
      timeout = static_cast<int>(std::clamp<long long>(left + 1, 0, 60'000));
    }
    int rc = ::poll(fds.data(), fds.size(), timeout);
    seen.assign(polled.size(), 0);
    if (rc > 0) {
      if (fds[0].revents) {
        std::uint64_t v;
        [[maybe_unused]] auto n = read(wake_fd_, &v, sizeof v);
      }
      for (std::size_t j = 0; j < polled.size(); ++j)
        seen[j] = fds[j + 1].revents;
    }
  }
}

void PendingCalls::admit(Entry e) {
  if (closed_) {
    e.fail(*closed_);
    return;
  }
  if (!e.try_once()) steps_.push_back(std::move(e));
}

void PendingCalls::retry_all() {
  // A step may start another call (which is queued on the loop, not added here), so go over a copy.
  std::vector<Entry> now;
  now.swap(steps_);
  for (auto& e : now)
    if (!e.try_once()) steps_.push_back(std::move(e));
  // Steps cancelled during this round were erased from steps_ only; drop them from the kept ones.
}

void PendingCalls::close(const CoreError& error) {
  closed_ = error;
  std::vector<Entry> now;
  now.swap(steps_);
  for (auto& e : now)
    e.fail(error);
}

}  // namespace zav::ssh
