#include "core/fs/sftp/packet_pool.hpp"

#include <algorithm>

namespace zav::sftp {
namespace {

// Enough to absorb the difference between what the uploader takes and the loop sends in a round;
// bounded so an idle connection holds little memory.
constexpr std::size_t kKept = 8;

}  // namespace

std::vector<std::uint8_t> PacketPool::take(std::size_t size) {
  std::vector<std::uint8_t> b;
  {
    std::lock_guard lock(mutex_);
    wanted_ = std::max(wanted_, size);
    if (!free_.empty()) {
      b = std::move(free_.back());
      free_.pop_back();
    }
  }
  // Growing within the capacity only fills the bytes past the old size; a buffer comes back at
  // the full size it was taken with unless its last packet was short.
  b.resize(size);
  return b;
}

void PacketPool::give(std::vector<std::uint8_t> buffer) {
  std::lock_guard lock(mutex_);
  if (wanted_ == 0 || buffer.capacity() < wanted_ || free_.size() >= kKept) return;
  free_.push_back(std::move(buffer));
}

}  // namespace zav::sftp
