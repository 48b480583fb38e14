/*
 * Keeps the marks in one locked map and hands them out as copies, so no reference outlives the
 * lock.
 */
#include "core/engine/source_mark.hpp"

namespace zav {

void SourceMarks::remember(const std::string& job_id, SourceMark mark) {
  std::lock_guard lock(mutex_);
  // A second mark for the same job replaces the first.
  marks_[job_id] = mark;
}

std::optional<SourceMark> SourceMarks::recall(const std::string& job_id) const {
  std::lock_guard lock(mutex_);
  auto it = marks_.find(job_id);
  if (it == marks_.end()) return std::nullopt;
  return it->second;
}

void SourceMarks::forget(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  // An id without a mark is no error.
  marks_.erase(job_id);
}

std::size_t SourceMarks::size() const {
  std::lock_guard lock(mutex_);
  return marks_.size();
}

}  // namespace zav
