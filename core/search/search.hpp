// Finding entries by name, kind, size and modification time below one folder of any RemoteFs.
// `SearchQuery` is what the page asks for (JSON keys snake_case, every field optional);
// `search_name_matcher` turns its name into the matcher; `search_walk` lists the tree depth first,
// pre-order, siblings in ascending byte order, and hands each listed folder's matches to a callback
// as one `SearchBatch`. The walk enters only folders ("dir" entries) that its listing names as
// direct children of the folder listed, never a link, never a folder it has listed already, and no
// deeper than kTreeDepthLimit below its root, so a link or mount cycle ends. It asks for the
// listings of the next few folders on its stack ahead of time (a slow link's round trips overlap)
// and takes them in its own order, so batches and results are those of a walk one folder at a time;
// it returns only once every listing it asked for has answered.
// Threads: the walk is one coroutine using the fs from the task it runs in; the callback runs there.
// Cancellation: the token is looked at between folders; the folder being listed is finished first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/async/cancel.hpp"
#include "core/async/task.hpp"
#include "core/fs/entry.hpp"
#include "core/json/record.hpp"
#include "core/text/glob.hpp"

namespace zav {

class RemoteFs;

struct SearchQuery {
  std::string name;  // "" matches every name; with "*" or "?" a wildcard, else "contains"
  std::optional<std::uint64_t> min_size;
  std::optional<std::uint64_t> max_size;
  std::optional<std::int64_t> modified_after;
  std::optional<std::int64_t> modified_before;
  std::optional<EntryKind> kind;  // none: any kind
  bool include_hidden = false;
  std::vector<std::string> skip_dirs;  // folder names (ASCII case-insensitive) not looked inside
  bool operator==(const SearchQuery&) const = default;
};

// A search never reports more entries than this.
inline constexpr std::size_t kMaxSearchResults = 5000;

// None for a blank name (every name matches). CoreError::Invalid "search pattern: {}" with the
// compiler's message when the name gives no valid expression.
Result<std::optional<NameRegex>> search_name_matcher(std::string_view name);

// Whether the entry is reported by the query (the result limit aside).
bool search_reports(const Entry& entry, const SearchQuery& query, const std::optional<NameRegex>& matcher);

struct SearchBatch {
  std::vector<Entry> found;
  std::uint64_t folders_scanned = 0;
  std::string current;  // the folder just listed
};

struct SearchOutcome {
  enum class End { Finished, Cancelled, Failed };
  End end = End::Finished;
  std::vector<std::string> errors;  // "{folder}: {error}" per folder below the root that failed
  std::optional<CoreError> error;   // Failed: the root's own listing error
};

Task<SearchOutcome> search_walk(RemoteFs& fs, std::string root, const SearchQuery& query,
                                const std::optional<NameRegex>& matcher, const CancellationToken& cancel,
                                const std::function<void(SearchBatch)>& on_batch);

}  // namespace zav

template <>
struct zav::json::Record<zav::SearchQuery> {
  static constexpr std::string_view name = "SearchQuery";
  static auto fields() {
    using Q = zav::SearchQuery;
    return std::tuple{field("name", &Q::name, defaulted),
                      field("min_size", &Q::min_size, defaulted),
                      field("max_size", &Q::max_size, defaulted),
                      field("modified_after", &Q::modified_after, defaulted),
                      field("modified_before", &Q::modified_before, defaulted),
                      field("kind", &Q::kind, defaulted),
                      field("include_hidden", &Q::include_hidden, defaulted),
                      field("skip_dirs", &Q::skip_dirs, defaulted)};
  }
};
