#include "core/net/ssh/ssh_channel_io.hpp"

#include <algorithm>

namespace zav::ssh {
namespace {

// One SSH packet's worth: the channel packet size servers announce (OpenSSH's 32 KiB).
constexpr std::size_t kGatherLimit = 32 * 1024;

}  // namespace

void ChannelOutbox::push(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  bytes_ += bytes.size();
  queue_.push_back(std::move(bytes));
}

bool ChannelOutbox::flush(ssh_channel channel) {
  while (!queue_.empty()) {
    std::uint32_t window = ssh_channel_window_size(channel);
    if (window == 0) return true;
    const auto& front = queue_.front();
    const std::size_t left = front.size() - front_done_;
    const std::uint8_t* data = front.data() + front_done_;
    auto n = static_cast<std::uint32_t>(std::min<std::size_t>({left, window, 1u << 20}));
    // What follows a short front goes with it while whole buffers fit in one packet.
    const std::size_t cap = std::min<std::size_t>(window, kGatherLimit);
    if (left < cap && queue_.size() > 1 && queue_[1].size() <= cap - left) {
      gathered_.assign(data, data + left);
      for (std::size_t i = 1; i < queue_.size() && queue_[i].size() <= cap - gathered_.size(); ++i)
        gathered_.insert(gathered_.end(), queue_[i].begin(), queue_[i].end());
      data = gathered_.data();
      n = static_cast<std::uint32_t>(gathered_.size());
    }
    int w = ssh_channel_write(channel, data, n);
    if (w == SSH_ERROR) return false;
    if (w <= 0) return true;
    consume(static_cast<std::size_t>(w));
    if (static_cast<std::uint32_t>(w) < n) return true;
  }
  return true;
}

void ChannelOutbox::consume(std::size_t n) {
  bytes_ -= n;
  while (n > 0) {
    auto& front = queue_.front();
    const std::size_t take = std::min(n, front.size() - front_done_);
    front_done_ += take;
    n -= take;
    if (front_done_ == front.size()) {
      if (recycle_) recycle_(std::move(front));
      queue_.pop_front();
      front_done_ = 0;
    }
  }
}

}  // namespace zav::ssh
