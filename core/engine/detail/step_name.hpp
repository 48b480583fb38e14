// The job's display name for the step's log lines (the last non-empty component of its source
// path, "/" and "\" both separating; the whole path when none is left). Kept here until the
// runner's job_display_name is on main; the two must agree.
#pragma once

#include "core/store/transfer_job.hpp"

#include <string>
#include <string_view>

namespace zav::detail {

inline std::string step_name(const TransferJob& job) {
  const std::string_view path = job.direction == Direction::Upload ? job.local_path : job.remote_path;
  std::size_t end = path.size();
  while (end > 0) {
    const std::size_t sep = path.find_last_of("/\\", end - 1);
    const std::size_t begin = sep == std::string_view::npos ? 0 : sep + 1;
    if (begin < end) return std::string(path.substr(begin, end - begin));
    if (sep == std::string_view::npos) break;
    end = sep;
  }
  return std::string(path);
}

}  // namespace zav::detail
