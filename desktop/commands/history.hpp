// The transfer history view's back end: history_list (newest first, a page of at most 1000 rows,
// a literal search in the source, destination, sites and error) and history_clear.
// Threads: tasks on the runtime; each holds the store's lock for its one statement.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/json/store_records.hpp"
#include "core/store/history.hpp"
#include "desktop/commands/page_types.hpp"
#include "desktop/commands/state_params.hpp"

namespace zav::desktop {

struct HistoryListArgs {
  std::optional<std::string> search;
  std::uint64_t limit = 0;
  std::uint64_t offset = 0;
};

Task<Result<std::vector<HistoryEntry>>> history_list(AppState& state, HistoryListArgs args);
Task<Status> history_clear(AppState& state);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::HistoryEntry> {
  static constexpr std::string_view name = "HistoryEntry";
  static auto fields() {
    using H = zav::HistoryEntry;
    return std::tuple{field("id", &H::id),
                      field("finished_at", &H::finished_at),
                      field("direction", &H::direction),
                      field("site", &H::site),
                      field("dest_site", &H::dest_site),
                      field("source", &H::source),
                      field("destination", &H::destination),
                      field("bytes", &H::bytes),
                      field("seconds", &H::seconds),
                      field("result", &H::result),
                      field("error", &H::error),
                      field("digest", &H::digest)};
  }
};
template <>
struct zav::json::Record<zav::desktop::HistoryListArgs> {
  static constexpr std::string_view name = "HistoryListArgs";
  static auto fields() {
    using A = zav::desktop::HistoryListArgs;
    return std::tuple{field("search", &A::search), field("limit", &A::limit), field("offset", &A::offset)};
  }
};
