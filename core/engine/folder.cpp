// Folder expansion: a folder job walks its source tree, makes the folders on the destination side
// and queues one child job per file; the children then run on their own under the scheduler.
#include "core/engine/engine.hpp"
#include "core/engine/queue_reads.hpp"

#include "core/engine/job_keys.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/store/store.hpp"

#include <unordered_set>

namespace zav {

namespace {

constexpr std::string_view kTarget = "zav_core::engine";
// Children are announced in batches of at least this many (looked at after each folder).
constexpr std::size_t kAnnounceBatch = 200;

struct Sides {
  RemoteFsPtr source, dest;
  std::string source_root, dest_root;
};

}  // namespace

Task<Result<StepOutcome>> Engine::expand_folder(const TransferJob& job, const RemoteFsPtr& site,
                                                const RemoteFsPtr& dest_site,
                                                const CancellationToken& token) {
  Sides sides;
  switch (job.direction) {
    case Direction::Upload:
      sides = {local_, site, job.local_path, job.remote_path};
      break;
    case Direction::Download:
      sides = {site, local_, job.remote_path, job.local_path};
      break;
    case Direction::Copy:
      if (!dest_site) co_return fail(CoreError::invalid("site-to-site copy has no destination site"));
      sides = {site, dest_site, job.remote_path, job.local_path};
      break;
  }
  ZAV_CO_TRY(const Settings settings, store_->load_settings());
  ZAV_CO_TRY_VOID(co_await sides.dest->create_dir_all(sides.dest_root));

  // A folder job that walks its tree again (a retry after a failed listing) queues no second job for
  // a file that already has one from an earlier walk.
  std::unordered_set<std::string> queued_before;
  {
    ZAV_CO_TRY(const auto children, store_->child_jobs(job.id));
    for (const auto& c : children)
      queued_before.insert(destination_key(c));
  }

  std::vector<std::pair<std::string, std::string>> work{{sides.source_root, sides.dest_root}};
  std::vector<TransferJob> batch;
  std::uint64_t count = 0, skipped = 0;
  const std::int64_t now = clock_->unix_now();
  while (!work.empty()) {
    auto [source_dir, dest_dir] = std::move(work.back());
    work.pop_back();
    if (token.is_cancelled()) co_return fail(CoreError::cancelled());
    ZAV_CO_TRY(const auto entries, co_await sides.source->list(source_dir));
    std::vector<TransferJob> children;
    for (const auto& e : entries) {
      if (auto ok = check_entry_name(e.name); !ok) {
        ZAV_LOG_WARN(kTarget, "folder transfer: skipping {}: {}", e.path, ok.error().message());
        ++skipped;
        continue;
      }
      std::string dest_path = sides.dest->join_path(dest_dir, e.name);
      if (e.kind == EntryKind::Dir) {
        ZAV_CO_TRY_VOID(co_await sides.dest->create_dir_all(dest_path));
        work.emplace_back(e.path, std::move(dest_path));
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
        children.push_back(std::move(child));
      } else {
        ZAV_LOG_INFO(kTarget, "folder transfer: not following link/special file {}", e.path);
        ++skipped;
      }
    }
    // One transaction per folder: the scheduler may start a folder's files while the walk goes on.
    // A folder removed (or stopped) during the walk gets no child after its delete.
    ZAV_CO_TRY(const auto rowids, insert_children(*store_, job.id, children, token));
    note_new_jobs(children, rowids);
    count += children.size();
    for (auto& c : children)
      batch.push_back(std::move(c));
    if (batch.size() >= kAnnounceBatch) {
      announce_added(batch);
      batch.clear();
      wake();
    }
  }
  announce_added(batch);
  wake();
  co_return StepExpanded{count, skipped};
}

}  // namespace zav
