// Rows of the transfer history, of the trusted SSH host keys and of the tombstones of deleted
// sites. Plain values; the statements that read and write them are Store methods (store.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/ssh/known_host.hpp"
#include "core/store/transfer_job.hpp"

namespace zav {

// One finished transfer. `id` is assigned by the database when the row is recorded.
struct HistoryEntry {
  std::int64_t id = 0;
  std::int64_t finished_at = 0;  // seconds since the Unix epoch
  Direction direction = Direction::Download;
  std::string site;  // display name of the job's site
  std::optional<std::string> dest_site;
  std::string source;
  std::string destination;
  std::int64_t bytes = 0;
  double seconds = 0;
  std::string result;  // "completed", "skipped", "failed", "cancelled"
  std::optional<std::string> error;
  std::optional<std::string> digest;
  bool operator==(const HistoryEntry&) const = default;
};

// The LIKE pattern of a history search: "\" "%" "_" escaped, wrapped in "%"; "" gives "%%".
std::string history_search_pattern(std::string_view search);

// When a saved site was deleted, so the site-list synchronisation can carry the deletion.
struct Tombstone {
  std::string id;
  std::int64_t deleted_at = 0;
  bool operator==(const Tombstone&) const = default;
};

}  // namespace zav
