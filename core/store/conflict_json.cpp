/*
 * Converts conflict details to JSON text and back; only the reading direction can report failure.
 */
#include "core/json/store_records.hpp"
#include "core/store/transfer_job.hpp"

namespace zav {

std::string conflict_to_json(const ConflictInfo& c) {
  return json::write(c);
}

Result<ConflictInfo> deserialize_conflict_info(std::string_view text) {
  return json::read<ConflictInfo>(text);
}

}  // namespace zav
