// What a job's body answers when it succeeds (a failure is a CoreError): the data moved, the
// policy left the destination alone, a folder became child jobs, or the job waits for the user.
// Plain values; the runner turns them into the job's final state.
#pragma once

#include "core/store/transfer_job.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace zav {

struct StepOutcome {
  struct Done {
    bool operator==(const Done&) const = default;
  };
  struct Skipped {
    std::string reason;  // "destination exists", "destination is up to date"
    bool operator==(const Skipped&) const = default;
  };
  struct Expanded {
    std::uint64_t count = 0;
    bool operator==(const Expanded&) const = default;
  };
  struct Conflict {
    ConflictInfo info;
    bool operator==(const Conflict&) const = default;
  };

  std::variant<Done, Skipped, Expanded, Conflict> value;

  static StepOutcome done() { return {Done{}}; }
  static StepOutcome skipped(std::string reason) { return {Skipped{std::move(reason)}}; }
  static StepOutcome expanded(std::uint64_t count) { return {Expanded{count}}; }
  static StepOutcome conflict(ConflictInfo info) { return {Conflict{info}}; }

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value);
  }
  template <class T>
  const T& as() const {
    return std::get<T>(value);
  }
  bool operator==(const StepOutcome&) const = default;
};

}  // namespace zav
