// An engine clock that a test sets and moves by hand (wall time, steady time, local offset).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

#include "core/engine/clock.hpp"

namespace zav::test {

class FakeClock final : public EngineClock {
 public:
  std::int64_t unix_now() const override { return unix_.load(); }
  Instant steady_now() const override { return Instant(std::chrono::nanoseconds(steady_ns_.load())); }
  std::int64_t local_offset_seconds(std::int64_t) const override { return offset_.load(); }

  void set_unix(std::int64_t t) { unix_ = t; }
  void advance(std::chrono::seconds d) {
    unix_ += d.count();
    steady_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  }
  void set_offset(std::int64_t seconds) { offset_ = seconds; }

 private:
  std::atomic<std::int64_t> unix_{1'700'000'000};
  std::atomic<std::int64_t> steady_ns_{1'000'000'000'000};
  std::atomic<std::int64_t> offset_{0};
};

}  // namespace zav::test
