/*
 * Walks two folder trees together and gives each name found a status. compare_trees checks the
 * roots, then keeps a stack of folder pairs and hands them in batches to visit_all, which runs
 * visit on each. A visit lists both sides, merges the two sorted listings, has file_pair_status
 * judge each name and returns the subfolders present on both sides, which go back on the stack.
 * Errors travel up as Result values and end the walk; the items are sorted once at the end.
 */
#include "core/sync/compare.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <span>
#include <utility>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "core/fs/copy.hpp"
#include "core/paths.hpp"

namespace zav {
namespace {

// Two folders to list against each other. rel_path is empty for the roots, and a side without a
// path counts as an empty folder.
struct FolderPair {
  std::string rel_path;
  std::optional<std::string> left;
  std::optional<std::string> right;
};

Side side_of(const Entry& e) {
  return Side{e.is_dir(), e.size, e.modified};
}

// Says which side is newer, or nothing when a time is missing or the two lie within the tolerance.
// With a tolerance of 2, times 100 and 102 give no verdict, while 100 and 103 give RightNewer.
std::optional<DiffStatus> newer_verdict(const Side& l, const Side& r, std::int64_t tolerance) {
  if (!l.modified || !r.modified) return std::nullopt;
  const std::int64_t a = *l.modified, b = *r.modified;
  // Unsigned distance, so times far apart cannot overflow.
  const std::uint64_t distance = a > b ? static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b)
                                       : static_cast<std::uint64_t>(b) - static_cast<std::uint64_t>(a);
  if (tolerance >= 0 && distance <= static_cast<std::uint64_t>(tolerance)) return std::nullopt;
  return a > b ? DiffStatus::LeftNewer : DiffStatus::RightNewer;
}

// A root that is a folder: its path; none when nothing or something else is there.
Task<Result<bool>> is_folder_root(RemoteFs& fs, std::string path) {
  ZAV_CO_TRY(std::optional<Entry> entry, co_await fs.stat(std::move(path)));
  co_return entry && entry->is_dir();
}

Task<Result<std::map<std::string, Entry>>> list_side(RemoteFs& fs, const std::optional<std::string>& folder,
                                                     const ExcludeList& excludes, bool include_hidden) {
  // A missing folder gives an empty listing without asking the backend, so every name on the other
  // side comes out as one-sided.
  if (!folder) co_return std::map<std::string, Entry>{};
  co_return co_await compare_listing_insert(fs, *folder, excludes, include_hidden);
}

}  // namespace

// Presence is settled first, then kind, and only two files reach the comparison by size, time or
// contents. Two folders are Same whatever they hold, since their contents get items of their own.
DiffStatus file_pair_status(const std::optional<Side>& left, const std::optional<Side>& right,
                            const CompareOptions& options, std::optional<bool> same_contents) {
  if (left && !right) return DiffStatus::LeftOnly;
  if (right && !left) return DiffStatus::RightOnly;
  if (!left) return DiffStatus::Same;  // neither side: nothing to tell apart
  if (left->is_dir != right->is_dir) return DiffStatus::TypeMismatch;
  if (left->is_dir) return DiffStatus::Same;
  const auto verdict = newer_verdict(*left, *right, options.tolerance_secs);
  const bool sizes_equal = left->size == right->size;
  switch (options.compare_by) {
    case CompareBy::SizeTime:
      // A clear difference in time decides even when the sizes are equal.
      if (verdict) return *verdict;
      return sizes_equal ? DiffStatus::Same : DiffStatus::Different;
    case CompareBy::Size:
      if (sizes_equal) return DiffStatus::Same;
      // Times do not make equal sizes differ; they only tell which side is newer once the sizes
      // do.
      return verdict.value_or(DiffStatus::Different);
    case CompareBy::Checksum:
      // An absent same_contents counts as not equal, so in this mode Same needs a hash that was
      // really compared.
      if (sizes_equal && same_contents.value_or(false)) return DiffStatus::Same;
      return verdict.value_or(DiffStatus::Different);
  }
  return DiffStatus::Different;
}

Task<Result<std::map<std::string, Entry>>> compare_listing_insert(RemoteFs& fs, std::string folder,
                                                                  const ExcludeList& excludes,
                                                                  bool include_hidden) {
  ZAV_CO_TRY(std::vector<Entry> entries, co_await fs.list(std::move(folder)));
  std::map<std::string, Entry> kept;
  for (auto& e : entries) {
    if (e.kind != EntryKind::File && e.kind != EntryKind::Dir) continue;
    if (e.hidden && !include_hidden) continue;
    if (excludes.excludes(e.name)) continue;
    if (!check_entry_name(e.name)) continue;
    // The key is copied first because the entry that holds the name is moved in the same call.
    std::string name = e.name;
    kept.insert_or_assign(std::move(name), std::move(e));
  }
  co_return kept;
}

namespace {

// How many folder pairs are listed at once: enough to hide a site's round trips, few enough to
// stay well inside a server's limits. The answer does not depend on it (sorted at the end).
constexpr std::size_t kPairsAtOnce = 8;

// What all visits of one walk share by reference. It lives in compare_trees, which awaits every
// batch, so it outlives them.
struct Walk {
  RemoteFsPtr left;
  RemoteFsPtr right;
  CompareOptions options;
  ExcludeList excludes;
  CancellationToken cancel;
};

// What one folder pair adds: its items and the pairs of folders found on both sides.
struct Visited {
  std::vector<DiffItem> items;
  std::vector<FolderPair> folders;
};

Task<Result<Visited>> visit(const Walk& w, const FolderPair& pair) {
  if (w.cancel.is_cancelled()) co_return fail(CoreError::cancelled());
  using namespace boost::asio::experimental::awaitable_operators;
  // Both listings run side by side. A failed one comes back as a Result rather than an exception,
  // so it does not cut the other short; when both fail, the left error is reported.
  auto listings = co_await (list_side(*w.left, pair.left, w.excludes, w.options.include_hidden) &&
                            list_side(*w.right, pair.right, w.excludes, w.options.include_hidden));
  auto& lefts_r = std::get<0>(listings);
  auto& rights_r = std::get<1>(listings);
  if (!lefts_r) co_return fail(std::move(lefts_r.error()));
  if (!rights_r) co_return fail(std::move(rights_r.error()));
  const auto& lefts = *lefts_r;
  const auto& rights = *rights_r;

  Visited out;
  // Both maps are in byte order: walk them together as one sorted list of distinct names.
  auto l = lefts.begin();
  auto r = rights.begin();
  while (l != lefts.end() || r != rights.end()) {
    const Entry* le = nullptr;
    const Entry* re = nullptr;
    // The smaller name is taken alone and equal names are taken together. Left {a, b} and right
    // {b, c} give a on the left only, b on both sides and c on the right only. This relies on both
    // maps having the same order.
    if (r == rights.end() || (l != lefts.end() && l->first < r->first)) {
      le = &(l++)->second;
    } else if (l == lefts.end() || r->first < l->first) {
      re = &(r++)->second;
    } else {
      le = &(l++)->second;
      re = &(r++)->second;
    }
    const std::string& name = le ? le->name : re->name;
    DiffItem item;
    item.rel_path = pair.rel_path.empty() ? name : pair.rel_path + "/" + name;
    if (le) item.left = side_of(*le);
    if (re) item.right = side_of(*re);

    std::optional<bool> same_contents;
    // Files of unequal size cannot have the same contents, so they are not read.
    if (w.options.compare_by == CompareBy::Checksum && le && re && !le->is_dir() && !re->is_dir() &&
        le->size == re->size) {
      auto digests = co_await digest_pair(w.left, le->path, w.right, re->path, w.cancel);
      if (!digests.first) co_return fail(std::move(digests.first.error()));
      if (!digests.second) co_return fail(std::move(digests.second.error()));
      same_contents = *digests.first == *digests.second;
    }
    item.status = file_pair_status(item.left, item.right, w.options, same_contents);
    // Only a folder on both sides is walked further; a one-sided folder stays a single item.
    if (le && re && le->is_dir() && re->is_dir()) out.folders.push_back({item.rel_path, le->path, re->path});
    out.items.push_back(std::move(item));
  }
  co_return out;
}

// Visits the pairs side by side; the answers in the pairs' order.
Task<std::vector<Result<Visited>>> visit_all(const Walk& w, std::span<const FolderPair> pairs) {
  std::vector<Result<Visited>> out;
  // Ends the halving. The span must not be empty, as an empty one would split into empty halves
  // for ever; compare_trees always passes at least one pair.
  if (pairs.size() == 1) {
    out.push_back(co_await visit(w, pairs[0]));
    co_return out;
  }
  using namespace boost::asio::experimental::awaitable_operators;
  // Five pairs split into two and three, and so on down to single visits. Appending the second
  // half's answers to the first's keeps the pairs' order, whichever finishes first.
  const std::size_t half = pairs.size() / 2;
  auto both = co_await (visit_all(w, pairs.first(half)) && visit_all(w, pairs.subspan(half)));
  out = std::move(std::get<0>(both));
  for (auto& v : std::get<1>(both))
    out.push_back(std::move(v));
  co_return out;
}

}  // namespace

Task<Result<std::vector<DiffItem>>> compare_trees(RemoteFsPtr left, std::string left_root, RemoteFsPtr right,
                                                  std::string right_root, CompareOptions options,
                                                  CancellationToken cancel, RightRoot right_root_rule) {
  ZAV_CO_TRY(bool left_ok, co_await is_folder_root(*left, left_root));
  if (!left_ok) co_return fail(CoreError::not_found("folder " + left_root));
  ZAV_CO_TRY(bool right_ok, co_await is_folder_root(*right, right_root));
  if (!right_ok && right_root_rule == RightRoot::Required)
    co_return fail(CoreError::not_found("folder " + right_root));

  Walk w{left, right, options, ExcludeList(options.exclude), cancel};
  std::vector<FolderPair> stack;
  // Without a right root the first pair has only its left side, so all its entries become
  // LeftOnly.
  stack.push_back({"", left_root, right_ok ? std::optional<std::string>(right_root) : std::nullopt});
  std::vector<DiffItem> items;

  while (!stack.empty()) {
    // The pairs found last first (depth first), several at a time.
    const std::size_t take = std::min(stack.size(), kPairsAtOnce);
    // The batch owns its pairs, since visit_all only holds a span over them while it runs. With
    // ten waiting, the last eight are moved out and resize drops their emptied places, leaving
    // two.
    std::vector<FolderPair> batch(std::make_move_iterator(stack.end() - static_cast<std::ptrdiff_t>(take)),
                                  std::make_move_iterator(stack.end()));
    stack.resize(stack.size() - take);
    std::vector<Result<Visited>> visited = co_await visit_all(w, batch);
    for (auto& v : visited) {
      // The first failure in batch order ends the walk, and the items gathered so far are dropped
      // with it.
      if (!v) co_return fail(std::move(v.error()));
      for (auto& item : v->items)
        items.push_back(std::move(item));
      for (auto& folder : v->folders)
        stack.push_back(std::move(folder));
    }
  }

  // Batches finish folders out of path order, hence the sort. It compares whole paths by bytes:
  // "a", then "a.txt", then "a/b", because '.' is below '/'.
  std::stable_sort(items.begin(), items.end(),
                   [](const DiffItem& a, const DiffItem& b) { return a.rel_path < b.rel_path; });
  co_return items;
}

}  // namespace zav
