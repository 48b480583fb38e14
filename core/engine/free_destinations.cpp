/*
 * Keeps a mutex-guarded set of job ids and builds the error for a name found taken late.
 */
#include "core/engine/free_destinations.hpp"

#include <fmt/format.h>

namespace zav {

CoreError appeared_meanwhile(std::string_view path) {
  return CoreError::transfer(fmt::format("{} appeared while the file was sent; looking again", path));
}

void FreeDestinations::note(const std::vector<std::string>& job_ids) {
  std::lock_guard lock(mutex_);
  ids_.insert(job_ids.begin(), job_ids.end());
}

bool FreeDestinations::take(const std::string& job_id) {
  std::lock_guard lock(mutex_);
  // Lookup and removal are one erase: of two calls for an id noted once, only the first gets true.
  return ids_.erase(job_id) > 0;
}

std::size_t FreeDestinations::size() const {
  std::lock_guard lock(mutex_);
  return ids_.size();
}

}  // namespace zav
