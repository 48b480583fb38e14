// SenderHandle<State>: a copyable handle to a channel's shared state that counts its live copies
// in State::senders (guarded by State::mutex). When the last copy goes, State::on_senders_gone()
// runs (outside the lock), which ends the receivers' waits. Used by every multi-sender channel.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace zav::detail {

template <class State>
class SenderHandle {
 public:
  SenderHandle() = default;
  // Adopts a sender that State already counts (a new state starts with senders == 1).
  explicit SenderHandle(std::shared_ptr<State> s) : s_(std::move(s)) {}
  SenderHandle(const SenderHandle& o) : s_(o.s_) {
    if (!s_) return;
    std::lock_guard lock(s_->mutex);
    ++s_->senders;
  }
  SenderHandle(SenderHandle&&) noexcept = default;
  SenderHandle& operator=(SenderHandle o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~SenderHandle() { release(); }

  const std::shared_ptr<State>& state() const { return s_; }

 private:
  void release() {
    if (!s_) return;
    auto s = std::move(s_);
    bool last;
    {
      std::lock_guard lock(s->mutex);
      last = --s->senders == 0;
    }
    if (last) s->on_senders_gone();
  }
  std::shared_ptr<State> s_;
};

}  // namespace zav::detail
