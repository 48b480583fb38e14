#include "desktop/commands/history.hpp"

#include <algorithm>
#include <limits>

#include "core/store/store.hpp"
#include "core/text/unicode.hpp"
#include "desktop/app_state.hpp"

namespace zav::desktop {

Task<Result<std::vector<HistoryEntry>>> history_list(AppState& state, HistoryListArgs args) {
  std::string search;
  if (args.search && !text::is_blank(*args.search)) search = std::move(*args.search);
  // The page's numbers are unsigned; the database's are signed 64-bit: larger ones read as the most.
  constexpr std::uint64_t kMost = std::numeric_limits<std::int64_t>::max();
  const auto limit = static_cast<std::int64_t>(std::min<std::uint64_t>(args.limit, 1000));
  const auto offset = static_cast<std::int64_t>(std::min(args.offset, kMost));
  co_return state.store->list_history(search, limit, offset);
}

Task<Status> history_clear(AppState& state) {
  co_return state.store->clear_history();
}

}  // namespace zav::desktop
