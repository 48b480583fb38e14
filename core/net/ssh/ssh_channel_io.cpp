#include "core/net/ssh/ssh_channel_io.hpp"

#include <algorithm>

namespace zav::ssh {

void ChannelOutbox::push(std::vector<std::uint8_t> bytes) {
  if (bytes.empty()) return;
  bytes_ += bytes.size();
  queue_.push_back(std::move(bytes));
}

bool ChannelOutbox::flush(ssh_channel channel) {
  while (!queue_.empty()) {
    std::uint32_t window = ssh_channel_window_size(channel);
    if (window == 0) return true;
    auto& front = queue_.front();
    std::size_t left = front.size() - front_done_;
    auto n = static_cast<std::uint32_t>(std::min<std::size_t>({left, window, 1u << 20}));
    int w = ssh_channel_write(channel, front.data() + front_done_, n);
    if (w == SSH_ERROR) return false;
    if (w <= 0) return true;
    front_done_ += static_cast<std::size_t>(w);
    bytes_ -= static_cast<std::size_t>(w);
    if (front_done_ == front.size()) {
      if (recycle_) recycle_(std::move(front));
      queue_.pop_front();
      front_done_ = 0;
    }
    if (static_cast<std::uint32_t>(w) < n) return true;
  }
  return true;
}

}  // namespace zav::ssh
