#include "core/engine/folder_walk.hpp"

#include "core/engine/engine.hpp"
#include "core/engine/job_keys.hpp"
#include "core/engine/queue_statements.hpp"
#include "core/engine/transfer_step.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/store/store.hpp"
#include "core/text/utf8.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <unordered_set>

namespace zav {

namespace {

constexpr std::string_view kTarget = "zav_core::engine";
// Children are announced in batches of at least this many (looked at after each piece).
constexpr std::size_t kAnnounceBatch = 200;
// A large folder's files are stored an event's worth at a time: the first ones may start while the
// rest are stored (a few thousand rows in one go take tens of milliseconds), and the job writer
// writes the started files' rows between two pieces.
constexpr std::size_t kPiece = kJobsPerEvent;

struct Sides {
  RemoteFsPtr source, dest;
  std::string source_root, dest_root;
};

struct Folder {
  std::string source, dest;
  std::size_t depth = 0;
  bool made = false;  // by this walk, so empty when it was made
};

// Why a listed name is not taken: a name the store cannot keep, or one that may not be the
// entry's real name (U+FFFD is what a lossy conversion leaves, and two such names would collapse
// into one destination).
Status check_walked_name(std::string_view name) {
  ZAV_TRY_VOID(check_entry_name(name));
  if (!text::is_exact_text(name)) return fail(CoreError::path("the name is not valid UTF-8 text"));
  return {};
}

// The folder the user chose as the destination: a link to a folder is followed there (and only
// there), so a "Downloads" that is a link is taken as it is. Answers whether it was not there.
Task<Result<bool>> make_root(RemoteFs& dest, const std::string& root) {
  ZAV_CO_TRY(auto found, co_await dest.stat(root));
  if (found && found->kind == EntryKind::Symlink) {
    auto listed = co_await dest.list(root);
    if (listed) co_return false;
  }
  ZAV_CO_TRY_VOID(co_await dest.create_dir_all(root));
  co_return !found;
}

// A folder inside the tree, whose parent the walk has made already: made with mkdir, not
// create_dir_all, so that no ancestor is looked at again (the root may be a link). Answers
// whether this mkdir made it.
Task<Result<bool>> make_subfolder(RemoteFs& dest, const std::string& path) {
  ZAV_CO_TRY(auto found, co_await dest.stat(path));
  if (!found) {
    auto made = co_await dest.mkdir(path);
    if (made) co_return true;
    ZAV_CO_TRY(found, co_await dest.stat(path));  // made meanwhile by someone else?
    if (!found) co_return fail(std::move(made.error()));
  }
  if (found->is_dir()) co_return false;
  co_return fail(CoreError::path(fmt::format("{} exists and is not a directory", path)));
}

// One folder's children, stored by the job writer as a piece of its next batch.
Task<Result<std::vector<std::int64_t>>> store_children(
    JobWriter& writer, std::string parent_id, std::shared_ptr<const std::vector<TransferJob>> children,
    CancellationToken stopped) {
  auto rowids = std::make_shared<std::vector<std::int64_t>>();
  JobWriter::Work work = [parent_id = std::move(parent_id), children, stopped,
                          rowids](StoreBatch& b) -> Status {
    ZAV_TRY(*rowids, insert_children(b, parent_id, *children, stopped));
    return {};
  };
  ZAV_CO_TRY_VOID(co_await writer.run(std::move(work)));
  co_return std::move(*rowids);
}

// The names a destination folder holds, where its children may take them from here instead of
// each looking (`places_only_where_free`): none in a folder the walk made, else one listing.
// Unknown (every child looks) when the listing fails.
Task<std::optional<std::unordered_set<std::string>>> names_in(RemoteFs& dest, const Folder& folder) {
  std::unordered_set<std::string> names;
  if (folder.made) co_return names;
  auto listed = co_await dest.list(folder.dest);
  if (!listed) co_return std::nullopt;
  for (auto& e : *listed)
    names.insert(std::move(e.name));
  co_return names;
}

std::size_t files_in(const std::vector<Entry>& entries) {
  return static_cast<std::size_t>(std::count_if(entries.begin(), entries.end(),
                                                [](const Entry& e) { return e.kind == EntryKind::File; }));
}

}  // namespace

Task<Result<StepOutcome>> FolderWalk::expand(const TransferJob& job, const RemoteFsPtr& site,
                                             const RemoteFsPtr& dest_site, const CancellationToken& token) {
  Sides sides;
  switch (job.direction) {
    case Direction::Upload:
      sides = {engine_.local_, site, job.local_path, job.remote_path};
      break;
    case Direction::Download:
      sides = {site, engine_.local_, job.remote_path, job.local_path};
      break;
    case Direction::Copy:
      if (!dest_site) co_return fail(CoreError::invalid("site-to-site copy has no destination site"));
      sides = {site, dest_site, job.remote_path, job.local_path};
      break;
  }
  ZAV_CO_TRY(const Settings settings, engine_.store_->load_settings());
  ZAV_CO_TRY(const bool root_made, co_await make_root(*sides.dest, sides.dest_root));
  const bool names_help = free_names_help(sides.dest->features());

  // A folder job that walks its tree again (a retry after a failed listing) queues no second job for
  // a file that already has one from an earlier walk.
  std::unordered_set<std::string> queued_before;
  {
    ZAV_CO_TRY(const auto children, engine_.store_->child_jobs(job.id));
    for (const auto& c : children)
      queued_before.insert(destination_key(c));
  }

  std::vector<Folder> work;
  work.push_back({sides.source_root, sides.dest_root, 0, root_made});
  std::vector<TransferJob> batch;
  std::uint64_t count = 0, skipped = 0;
  std::size_t walked = 0;
  const std::int64_t now = engine_.clock_->unix_now();
  while (!work.empty()) {
    Folder folder = std::move(work.back());
    work.pop_back();
    if (token.is_cancelled()) co_return fail(CoreError::cancelled());
    if (folder.depth > engine_.walk_depth_limit_)
      co_return fail(CoreError::path(
          fmt::format("{} is nested more than {} folders deep", folder.source, engine_.walk_depth_limit_)));
    ZAV_CO_TRY(const auto entries, co_await sides.source->list(folder.source));
    walked += entries.size();
    if (walked > engine_.walk_entry_limit_)
      co_return fail(CoreError::path(
          fmt::format("{} holds more than {} entries", sides.source_root, engine_.walk_entry_limit_)));
    // The children's connections open while their jobs are made and stored.
    const std::size_t files = files_in(entries);
    engine_.leases_.warm_up(job, files);
    std::optional<std::unordered_set<std::string>> taken;
    if (names_help && files > 0) taken = co_await names_in(*sides.dest, folder);
    std::vector<TransferJob> children;
    std::vector<std::string> free;
    for (const auto& e : entries) {
      if (auto ok = check_walked_name(e.name); !ok) {
        ZAV_LOG_WARN(kTarget, "folder transfer: skipping {}: {}", e.path, ok.error().message());
        ++skipped;
        continue;
      }
      std::string dest_path = sides.dest->join_path(folder.dest, e.name);
      if (e.kind == EntryKind::Dir) {
        // Something other than a folder in the way (a link, a file) costs this folder, not the job.
        auto made = co_await make_subfolder(*sides.dest, dest_path);
        if (!made && made.error().is(CoreError::Kind::Path)) {
          ZAV_LOG_WARN(kTarget, "folder transfer: skipping {}: {}", e.path, made.error().message());
          ++skipped;
          continue;
        }
        ZAV_CO_TRY(const bool made_now, std::move(made));
        work.push_back({e.path, std::move(dest_path), folder.depth + 1, made_now});
      } else if (e.kind == EntryKind::File) {
        NewTransfer request;
        request.direction = job.direction;
        request.profile_id = job.profile_id;
        request.dest_profile_id = job.dest_profile_id;
        const bool up = job.direction == Direction::Upload;
        request.local_path = up ? e.path : dest_path;
        request.remote_path = up ? dest_path : e.path;
        request.size = e.size;
        TransferJob child = new_job(settings, request, &job, now);
        if (queued_before.contains(destination_key(child))) continue;
        if (taken && !taken->contains(e.name) && !taken->contains(e.name + std::string(kPartSuffix)))
          free.push_back(child.id);
        children.push_back(std::move(child));
      } else {
        ZAV_LOG_INFO(kTarget, "folder transfer: not following link/special file {}", e.path);
        ++skipped;
      }
    }
    // Noted before the children can start.
    engine_.free_destinations_.note(free);
    // A piece of the job writer's batch per folder (several for a large one): the scheduler may
    // start a folder's files while the walk goes on. A folder removed (or stopped) during the walk
    // gets no child after its delete.
    for (std::size_t from = 0; from < children.size();) {
      const std::size_t left = children.size() - from;
      const std::size_t n = std::min(left, kPiece);
      auto piece = children.begin() + static_cast<std::ptrdiff_t>(from);
      auto stored = std::make_shared<const std::vector<TransferJob>>(
          std::make_move_iterator(piece), std::make_move_iterator(piece + static_cast<std::ptrdiff_t>(n)));
      ZAV_CO_TRY(const auto rowids, co_await store_children(engine_.rows_.writer(), job.id, stored, token));
      engine_.note_new_jobs(*stored, rowids);
      count += stored->size();
      batch.insert(batch.end(), stored->begin(), stored->end());
      if (batch.size() >= kAnnounceBatch) {
        engine_.announce_added(batch);
        batch.clear();
        engine_.wake();
      }
      from += n;
    }
  }
  engine_.announce_added(batch);
  engine_.wake();
  co_return StepExpanded{count, skipped};
}

}  // namespace zav
