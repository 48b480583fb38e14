// What the transfer step remembers about a job's source when its data starts moving (size and
// modification time), so that a later attempt never continues a staged file with the bytes of a
// source that changed meanwhile. One object per engine; keyed by job id. The same pair goes onto
// the job's row (`bytes_total`, `source_modified`) for a run after a restart, which has no marks.
//
// Threads: every member may be called from any thread (one mutex, held for one map operation).
// Lifetime: marks live as long as the object; the step drops a job's mark once the job no longer
// has a staged file to resume.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace zav {

struct SourceMark {
  std::uint64_t size = 0;
  std::optional<std::int64_t> modified;
  bool operator==(const SourceMark&) const = default;
};

class SourceMarks {
 public:
  void remember(const std::string& job_id, SourceMark mark);
  std::optional<SourceMark> recall(const std::string& job_id) const;
  void forget(const std::string& job_id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, SourceMark> marks_;
};

}  // namespace zav
