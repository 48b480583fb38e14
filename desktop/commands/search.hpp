// Background search: `search_start` checks the query, opens the place (this computer, or a saved
// site through the connector), registers the search in `Searches` under a new id and answers the id;
// a task of its own then walks the tree (core/search) and sends the page one "search" event of type
// "batch" per folder listed and one "done" at the end. `search_cancel` cancels the token of a
// registered search; the walk notices it between folders. Several searches run at once, each with its
// own connection and token. The id stays in `Searches` until the walk has ended and the place is
// closed, then "done" is sent.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/async/task.hpp"
#include "core/json/json.hpp"
#include "core/search/search.hpp"
#include "core/store/scheduled_job.hpp"
#include "desktop/commands/command_context.hpp"
#include "desktop/shared_states.hpp"

namespace zav::desktop {

inline constexpr std::string_view kSearchEvent = "search";

struct SearchStartArgs {
  Endpoint place;
  SearchQuery query;
};
struct SearchCancelArgs {
  std::string id;
};

struct SearchBatchEvent {
  std::string id;
  std::vector<Entry> found;
  std::uint64_t folders_scanned = 0;
  std::string current;
};
struct SearchDoneEvent {
  std::string id;
  std::vector<std::string> errors;
  std::optional<std::string> error;
  bool cancelled = false;
};
using SearchEvent = std::variant<SearchBatchEvent, SearchDoneEvent>;

Task<Result<std::string>> search_start(CommandContext& ctx, SearchStartArgs args);
Result<void> search_cancel(Searches& searches, SearchCancelArgs args);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::SearchStartArgs> {
  static constexpr std::string_view name = "SearchStartArgs";
  static auto fields() {
    using A = zav::desktop::SearchStartArgs;
    return std::tuple{field("place", &A::place), field("query", &A::query)};
  }
};
template <>
struct zav::json::Record<zav::desktop::SearchCancelArgs> {
  static constexpr std::string_view name = "SearchCancelArgs";
  static auto fields() { return std::tuple{field("id", &zav::desktop::SearchCancelArgs::id)}; }
};
template <>
struct zav::json::Tagged<zav::desktop::SearchEvent> {
  static constexpr std::string_view name = "SearchEvent", tag = "type";
  static auto alternatives() {
    using B = zav::desktop::SearchBatchEvent;
    using D = zav::desktop::SearchDoneEvent;
    return std::tuple{
        alternative<B>("batch", "SearchBatch", field("id", &B::id), field("found", &B::found),
                       field("folders_scanned", &B::folders_scanned), field("current", &B::current)),
        alternative<D>("done", "SearchDone", field("id", &D::id), field("errors", &D::errors),
                       field("error", &D::error), field("cancelled", &D::cancelled))};
  }
};
