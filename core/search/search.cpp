#include "core/search/search.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <map>
#include <set>

#include "core/async/oneshot.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/fs/tree_limits.hpp"
#include "core/text/unicode.hpp"

namespace zav {

namespace {

bool ascii_iequal(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

bool skipped_dir(std::string_view name, const std::vector<std::string>& skip_dirs) {
  return std::ranges::any_of(skip_dirs, [&](const std::string& s) { return ascii_iequal(name, s); });
}

// The folder's path without trailing "/" (but "/" itself), so "a/" and "a" count as one folder.
std::string folder_key(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  return std::string(path);
}

struct Pending {
  std::string path;
  std::size_t depth = 0;
};

// Listings asked for ahead of the walk (the folders next on its stack), so that a slow link's round
// trips overlap; the walk still takes them in its own order, so what it reports is the same.
constexpr std::size_t kListingsAhead = 8;
// Listings asked for and not yet taken, at most (their answers wait in memory).
constexpr std::size_t kMostAhead = 32;

using Listing = Result<std::vector<Entry>>;

Task<void> list_into(RemoteFs& fs, std::string path, OneshotSender<Listing> to) {
  Listing got = co_await fs.list(std::move(path));
  to.send(std::move(got));
}

}  // namespace

Result<std::optional<NameRegex>> search_name_matcher(std::string_view name) {
  std::string_view trimmed = text::trim_unicode_space(name);
  if (trimmed.empty()) return std::optional<NameRegex>{};
  const bool wildcard = trimmed.find_first_of("*?") != std::string_view::npos;
  std::string expression = wildcard ? wildcard_expression(trimmed) : "(?i)" + regex_escape(trimmed);
  auto compiled = NameRegex::compile(expression);
  if (!compiled) return fail(CoreError::invalid("search pattern: " + compiled.error().detail));
  return std::optional<NameRegex>(std::move(*compiled));
}

bool search_reports(const Entry& e, const SearchQuery& q, const std::optional<NameRegex>& matcher) {
  if (q.kind && *q.kind != e.kind) return false;
  if (matcher && !matcher->matches(e.name)) return false;
  if (q.min_size || q.max_size) {
    if (e.kind != EntryKind::File) return false;
    if (q.min_size && e.size < *q.min_size) return false;
    if (q.max_size && e.size > *q.max_size) return false;
  }
  if (q.modified_after || q.modified_before) {
    if (!e.modified) return false;
    if (q.modified_after && *e.modified < *q.modified_after) return false;
    if (q.modified_before && *e.modified > *q.modified_before) return false;
  }
  return true;
}

Task<SearchOutcome> search_walk(RemoteFs& fs, std::string root, const SearchQuery& query,
                                const std::optional<NameRegex>& matcher, const CancellationToken& cancel,
                                const std::function<void(SearchBatch)>& on_batch) {
  auto ex = co_await asio::this_coro::executor;
  SearchOutcome outcome;
  std::vector<Pending> stack{{root, 0}};
  std::set<std::string, std::less<>> listed;
  std::map<std::string, OneshotReceiver<Listing>, std::less<>> ahead;
  std::uint64_t folders_scanned = 0;
  std::size_t reported = 0;
  while (!stack.empty()) {
    Pending folder = std::move(stack.back());
    stack.pop_back();
    if (cancel.is_cancelled()) {
      outcome.end = SearchOutcome::End::Cancelled;
      break;
    }
    // A folder reached a second time (a server that lists a link as a folder) is not listed again.
    std::string key = folder_key(folder.path);
    if (!listed.insert(key).second) continue;
    // The folders next on the stack; those asked for earlier and now further down stay under way.
    std::size_t looked = 0;
    for (auto it = stack.rbegin(); it != stack.rend() && looked < kListingsAhead && ahead.size() < kMostAhead;
         ++it, ++looked) {
      std::string next = folder_key(it->path);
      if (next == key || listed.contains(next) || ahead.contains(next)) continue;
      auto [to, from] = oneshot<Listing>();
      asio::co_spawn(ex, list_into(fs, it->path, std::move(to)), asio::detached);
      ahead.emplace(std::move(next), std::move(from));
    }
    Listing entries = fail(CoreError::cancelled());
    if (auto asked = ahead.find(key); asked != ahead.end()) {
      OneshotReceiver<Listing> from = std::move(asked->second);
      ahead.erase(asked);
      std::optional<Listing> got = co_await from.recv();
      if (got) entries = std::move(*got);
    } else {
      entries = co_await fs.list(folder.path);
    }
    if (!entries) {
      if (folder.path == root) {
        outcome.end = SearchOutcome::End::Failed;
        outcome.error = std::move(entries.error());
        break;
      }
      outcome.errors.push_back(folder.path + ": " + error_display(entries.error()));
      continue;
    }
    ++folders_scanned;
    SearchBatch batch;
    std::vector<std::string> subfolders;
    for (Entry& e : *entries) {
      if (e.hidden && !query.include_hidden) continue;
      const bool enter = e.kind == EntryKind::Dir && !skipped_dir(e.name, query.skip_dirs) &&
                         folder.depth < kTreeDepthLimit && is_direct_child(folder.path, e.path);
      if (enter) subfolders.push_back(e.path);
      if (reported < kMaxSearchResults && search_reports(e, query, matcher)) {
        ++reported;
        batch.found.push_back(std::move(e));
      }
    }
    // Pushed largest first, so the smallest is listed next: siblings in ascending byte order.
    std::ranges::sort(subfolders, std::greater<>{});
    for (std::string& s : subfolders)
      stack.push_back({std::move(s), folder.depth + 1});
    batch.folders_scanned = folders_scanned;
    batch.current = folder.path;
    on_batch(std::move(batch));
    if (reported >= kMaxSearchResults) break;
  }
  // Listings still under way use the fs: the caller may close it only once they are done.
  for (auto& [path, from] : ahead)
    (void)co_await from.recv();
  if (outcome.end != SearchOutcome::End::Finished) outcome.errors.clear();
  co_return outcome;
}

}  // namespace zav
