// The waiting time between reconnect attempts of a long-lived link: starts at `first`, doubles on
// each grow() up to `cap`, back to `first` on reset(). A plain value; the caller decides when a
// link counts as good again and how long it actually waits.
#pragma once

#include <algorithm>
#include <chrono>

namespace zav {

class Backoff {
 public:
  using Duration = std::chrono::milliseconds;
  Backoff(Duration first, Duration cap) : first_(first), cap_(cap), current_(first) {}

  Duration current() const { return current_; }
  void grow() { current_ = std::min(current_ * 2, cap_); }
  void reset() { current_ = first_; }

 private:
  Duration first_, cap_, current_;
};

}  // namespace zav
