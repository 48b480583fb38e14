// The jobs whose transfer replaced an existing file, until someone asks (the activity relay asks
// once per job of an organisation site). Entries nobody asks for expire after 10 minutes, or the
// oldest go once 4,096 are kept, so the set stays small however many jobs end.
// Threads: every member may be called from any thread.
#pragma once

#include "core/engine/clock.hpp"

#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace zav {

class ReplacedSet {
 public:
  static constexpr auto kKeep = std::chrono::minutes(10);
  static constexpr std::size_t kMax = 4096;

  void mark(std::string_view job_id, EngineClock::Instant now);
  // Yes once for a marked job (the entry is removed).
  bool take(std::string_view job_id);
  std::size_t size() const;

 private:
  mutable std::mutex m_;
  std::unordered_map<std::string, EngineClock::Instant> marked_;
  std::deque<std::pair<std::string, EngineClock::Instant>> order_;
};

}  // namespace zav
