#include "core/engine/transfer_step.hpp"

#include "core/async/cancel.hpp"
#include "core/async/oneshot.hpp"
#include "core/engine/conflict.hpp"
#include "core/engine/free_destinations.hpp"
#include "core/engine/job_keys.hpp"
#include "core/engine/stream_copy.hpp"
#include "core/engine/verify.hpp"
#include "core/fs/copy.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/fs/versions.hpp"
#include "core/log/logger.hpp"
#include "core/text/unicode.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

namespace zav {

namespace {

// A versioned change handed over without waiting for its answer; answer() waits for it (and
// answers the same again). Whoever starts one takes its answer before going away: the change's
// task uses the host.
class ChangeInFlight {
 public:
  ChangeInFlight(StepHost& host, std::string id, JobChange change, const asio::any_io_executor& ex) {
    auto ends = oneshot<Result<TransferJob>>();
    rx_.emplace(std::move(ends.second));
    auto deliver = [tx = std::move(ends.first)](std::exception_ptr e, Result<TransferJob> r) mutable {
      if (e) r = fail(CoreError::transfer("the job's change ended unexpectedly"));
      tx.send(std::move(r));
    };
    asio::co_spawn(ex, host.update_job_with(std::move(id), std::move(change)), std::move(deliver));
  }
  // A wait cut short (a cancel through the awaiting operation) answers Cancelled and leaves the
  // answer to a later call.
  Task<Result<TransferJob>> answer() {
    if (!answer_) {
      auto got = co_await rx_->recv(asio::as_tuple(asio::use_awaitable));
      if (std::get<0>(got) == asio::error::operation_aborted) co_return fail(CoreError::cancelled());
      if (std::get<1>(got))
        answer_ = std::move(*std::get<1>(got));
      else
        answer_ = Result<TransferJob>(fail(CoreError::cancelled()));  // dropped: the runtime stops
    }
    co_return *answer_;
  }

 private:
  std::optional<OneshotReceiver<Result<TransferJob>>> rx_;
  std::optional<Result<TransferJob>> answer_;
};

constexpr std::string_view kTarget = "zav_core::engine";

struct Sides {
  RemoteFsPtr source;
  std::string source_path;
  RemoteFsPtr dest;
  std::string dest_path;
  std::vector<LimiterKind> limiters;  // innermost first
};

Result<Sides> sides_of(StepHost& host, const TransferJob& job, RemoteFsPtr site, RemoteFsPtr dest_site) {
  switch (job.direction) {
    case Direction::Upload:
      return Sides{host.local_fs(), job.local_path, std::move(site), job.remote_path, {LimiterKind::Upload}};
    case Direction::Download:
      return Sides{
          std::move(site), job.remote_path, host.local_fs(), job.local_path, {LimiterKind::Download}};
    case Direction::Copy:
      if (!dest_site) return fail(CoreError::invalid("site-to-site copy has no destination site"));
      return Sides{std::move(site),
                   job.remote_path,
                   std::move(dest_site),
                   job.local_path,
                   {LimiterKind::Download, LimiterKind::Upload}};
  }
  return fail(CoreError::invalid("unknown transfer direction"));
}

// The site's versions folder for a replaced destination, or none (downloads never keep one;
// a site that cannot be loaded or keeps nothing has none).
Task<std::optional<VersionsFolder>> versions_location(StepHost& host, const TransferJob& job,
                                                      RemoteFs& dest) {
  std::optional<std::string> site_id;
  if (job.direction == Direction::Upload) site_id = job.profile_id;
  if (job.direction == Direction::Copy) site_id = job.dest_profile_id;
  if (!site_id) co_return std::nullopt;
  auto profile = co_await host.load_profile(*site_id);
  if (!profile || profile->keep_deleted_days == 0) co_return std::nullopt;
  std::string base;
  if (profile->remote_path && !text::is_blank(*profile->remote_path)) {
    base = *profile->remote_path;
  } else {
    auto home = co_await dest.home();
    if (!home) co_return std::nullopt;
    base = std::move(*home);
  }
  std::optional<std::string_view> configured;
  if (profile->versions_path) configured = *profile->versions_path;
  co_return versions_dir(dest, base, configured, profile->keep_deleted_days);
}

// Whether a staged file may be continued: it was written from this very source. The mark taken
// when an earlier attempt started wins; without one (the engine restarted) the size and time
// recorded on the row at that start must still match. A row without a time (written before the
// column existed, or by a backend that reports none) is checked by its size alone.
bool same_source(const std::optional<SourceMark>& recorded, const TransferJob& job, const SourceMark& now) {
  if (recorded) return *recorded == now;
  if (job.bytes_total && *job.bytes_total != now.size) return false;
  return !job.source_modified || job.source_modified == now.modified;
}

// A job nothing has happened to yet: it never failed, nothing was counted as moved, and no source
// was recorded on the row or remembered.
bool untried(StepHost& host, const TransferJob& job) {
  return job.attempts == 0 && job.bytes_done == 0 && !job.source_modified &&
         !host.source_marks().recall(job.id);
}

// A job's first try at a site. Nothing staged there can be its own, so the staged file is neither
// looked for nor looked at afterwards (each look is a round trip): the upload at offset 0 replaces
// whatever is there and the bytes it reports written are the staged size. A download into a
// folder that held a staged file of that name continues it even on its first try, so it looks,
// unless its folder job saw neither the name nor a staged file there (`FreeDestinations`).
bool first_try_at_a_site(StepHost& host, const TransferJob& job) {
  return job.direction != Direction::Download && untried(host, job);
}

// Whether a failed continuation of a staged file was the destination's refusal to continue it
// rather than a connection lost or a cancel: on appending destinations only, which continue a
// file only exactly as long as the offset and may refuse appends altogether.
bool refused_continuation(RemoteFs& dest, const CoreError& e) {
  if (dest.features().upload_offset_cuts) return false;
  return e.is(CoreError::Kind::Transfer) || e.is(CoreError::Kind::Storage) || e.is(CoreError::Kind::Invalid);
}

struct Staging {
  std::string path;
  std::uint64_t offset = 0;
};

Task<Result<Staging>> find_offset(StepHost& host, const TransferJob& job, RemoteFs& dest,
                                  const std::string& dest_path, bool whole, bool first_try,
                                  const SourceMark& mark) {
  if (whole) co_return Staging{dest_path, 0};
  Staging staging{dest_path + std::string(kPartSuffix), 0};
  if (first_try) co_return staging;
  ZAV_CO_TRY(auto part, co_await dest.stat(staging.path));
  if (!part) co_return staging;
  const bool fits = part->kind == EntryKind::File && part->size <= mark.size;
  const bool same = same_source(host.source_marks().recall(job.id), job, mark);
  if (fits && same) {
    staging.offset = part->size;
    co_return staging;
  }
  if (fits && !same)
    ZAV_LOG_INFO(kTarget, "transfer: {} changed since its partial file was written; starting again",
                 job_display_name(job));
  ZAV_CO_TRY_VOID(co_await dest.remove_file(staging.path));
  co_return staging;
}

// Puts the staged file in place: in one step where the backend replaces atomically; elsewhere a
// rename, and only when that is refused because the target is there, remove-then-rename (the
// staged file stays if the second rename fails).
Task<Status> put_in_place(RemoteFs& dest, const std::string& staging, const std::string& dest_path) {
  if (dest.features().atomic_replace) co_return co_await dest.replace(staging, dest_path);
  auto renamed = co_await dest.rename(staging, dest_path);
  if (renamed) co_return Status{};
  ZAV_CO_TRY(auto there, co_await dest.stat(dest_path));
  if (!there) co_return renamed;
  ZAV_CO_TRY_VOID(co_await dest.remove_file(dest_path));
  co_return co_await dest.rename(staging, dest_path);
}

// Why putting a file under a name its folder job saw free failed: a file there now was made by
// someone else since, and is never replaced unasked (it stays, and so do the staged file and its
// source mark: the next attempt looks at the destination and follows the policy); else the
// failure itself.
Task<CoreError> failure_where_free(RemoteFs& dest, const std::string& dest_path, CoreError failure) {
  auto there = co_await dest.stat(dest_path);
  if (!there || !*there) co_return failure;
  co_return appeared_meanwhile(dest_path);
}

// Puts the staged file under a name seen free, only where nothing is.
Task<Status> place_where_free(RemoteFs& dest, const std::string& staging, const std::string& dest_path) {
  auto renamed = co_await dest.rename(staging, dest_path);
  if (renamed) co_return renamed;
  CoreError why = co_await failure_where_free(dest, dest_path, std::move(renamed.error()));
  co_return fail(std::move(why));
}

// The mode a downloaded file ends with, before the process's umask takes its bits away: the
// source's permission bits where its backend reports all nine ("rw-r-----"), else what a new file
// gets here (0666). Until then the staged file is its owner's alone.
std::uint32_t downloaded_mode(const Entry& source) {
  std::uint32_t mode = 0666;
  if (source.permissions && source.permissions->size() == 9) {
    mode = 0;
    for (std::size_t i = 0; i < 9; ++i)
      if ((*source.permissions)[i] != '-') mode |= 0400u >> i;
  }
  return mode;
}

Task<Status> store_digest(StepHost& host, const std::string& id, const std::optional<std::string>& digest) {
  if (!digest) co_return Status{};
  JobChange change = [&](TransferJob& j) { j.digest = digest; };
  ZAV_CO_TRY_VOID(co_await host.update_job_with(id, std::move(change)));
  co_return Status{};
}

// The bytes done (and the digest, when verified) committed before the staged file is renamed; no
// commit where the row holds them already (a short copy's row claimed them as it went "active").
Task<Status> commit_before_placing(StepHost& host, const TransferJob& job, std::uint64_t bytes_done,
                                   const std::optional<std::string>& digest) {
  if (job.bytes_done == bytes_done && !digest) co_return Status{};
  JobChange change = [&](TransferJob& j) {
    j.bytes_done = bytes_done;
    if (digest) j.digest = digest;
  };
  ZAV_CO_TRY_VOID(co_await host.update_job_with(job.id, std::move(change)));
  co_return Status{};
}

// Whether the destination is this job's own finished file: a run stopped after the file was put in
// place but before its row said "completed" (a crash, a kill) finds it there on its next run. All
// bytes were written (the row says so for this very source), nothing is staged any more, and the
// destination holds the source's bytes. Only then, and so rarely, are both files read.
Task<Result<bool>> placed_by_this_job(StepHost& host, const TransferJob& job, const Sides& sides,
                                      const Entry& existing, const SourceMark& mark, bool whole,
                                      const CancellationToken& cancel) {
  if (existing.kind != EntryKind::File || existing.size != mark.size) co_return false;
  if (job.bytes_total != mark.size || job.bytes_done != mark.size) co_return false;
  if (!same_source(host.source_marks().recall(job.id), job, mark)) co_return false;
  if (!whole) {
    ZAV_CO_TRY(auto staged, co_await sides.dest->stat(sides.dest_path + std::string(kPartSuffix)));
    if (staged) co_return false;
  }
  auto both = co_await digest_pair(sides.source, sides.source_path, sides.dest, sides.dest_path, cancel);
  if (!both.first) co_return fail(std::move(both.first.error()));
  if (!both.second) co_return fail(std::move(both.second.error()));
  if (*both.first != *both.second) co_return false;
  const std::optional<std::string> digest = job.verify ? std::optional(*both.first) : std::nullopt;
  ZAV_CO_TRY_VOID(co_await store_digest(host, job.id, digest));
  ZAV_LOG_INFO(kTarget, "transfer: {} was already put in place by an interrupted run", job_display_name(job));
  co_return true;
}

Task<Result<StepOutcome>> run_step(StepHost& host, TransferJob job, RemoteFsPtr site, RemoteFsPtr dest_site,
                                   CancellationToken cancel) {
  // 1. The two sides. A first try whose folder job saw the name free does not look at the
  // destination again: it puts its file there only where nothing is (16.–17.), through a variant
  // of the destination whose renames refuse a taken name where plain ones replace.
  ZAV_CO_TRY(Sides sides, sides_of(host, job, std::move(site), std::move(dest_site)));
  const bool walk_saw_free = host.free_destinations().take(job.id) && untried(host, job);
  bool seen_free = walk_saw_free && places_only_where_free(sides.dest->features());
  if (seen_free && sides.dest->features().rename_replaces) {
    RemoteFsPtr refusing = sides.dest->with_refusing_rename();
    seen_free = refusing != nullptr;
    if (refusing) sides.dest = std::move(refusing);
  }
  RemoteFs& src = *sides.source;
  RemoteFs& dst = *sides.dest;
  std::string dest_path = sides.dest_path;

  // 2. The source must be a regular file. Where a look costs no more with the bytes, a small file
  // going under a name seen free (nothing to compare it with first, nothing to resume) is read with it.
  const bool read_with_look =
      seen_free && src.features().stat_reads_small_files && !limited(host.limiters(), sides.limiters);
  std::optional<Entry> source;
  std::optional<Bytes> early;
  if (read_with_look) {
    ZAV_CO_TRY(StatAndBytes both, co_await src.stat_and_read(sides.source_path, kChunkSize, cancel));
    source = std::move(both.entry);
    early = std::move(both.bytes);
  } else {
    ZAV_CO_TRY(source, co_await src.stat(sides.source_path));
  }
  if (!source)
    co_return fail(CoreError::not_found(fmt::format("source {} no longer exists", sides.source_path)));
  if (source->kind != EntryKind::File)
    co_return fail(CoreError::path(fmt::format("{} is not a regular file", sides.source_path)));
  const SourceMark mark{source->size, source->modified};

  // 3. The destination and the conflict policy (not looked at where seen free). Nothing staged is
  // this job's on a first try, nor where the walk saw no staged file.
  const bool fresh_staging = first_try_at_a_site(host, job) || seen_free;
  bool exists = false;
  std::optional<Entry> existing;
  // Where the walk saw neither a file nor a folder of that name, only a file made since is looked for.
  if (!seen_free && walk_saw_free) {
    ZAV_CO_TRY(existing, co_await dst.stat_file(dest_path));
  } else if (!seen_free) {
    ZAV_CO_TRY(existing, co_await dst.stat(dest_path));
  }
  if (existing) {
    if (existing->kind == EntryKind::Dir)
      co_return fail(CoreError::path(fmt::format("destination {} is a folder", dest_path)));
    ZAV_CO_TRY(const bool own, co_await placed_by_this_job(host, job, sides, *existing, mark,
                                                           dst.features().whole_file_uploads, cancel));
    if (own) co_return StepOutcome{StepDone{}};
    const ConflictDecision decision = decide_conflict(job.conflict_policy, *source, *existing);
    switch (decision.kind) {
      case ConflictDecision::Kind::Hold:
        co_return StepOutcome{StepConflict{decision.info}};
      case ConflictDecision::Kind::Skip:
        co_return StepOutcome{StepSkipped{decision.reason}};
      case ConflictDecision::Kind::Rename: {
        ZAV_CO_TRY(dest_path, co_await find_free_name(dst, dest_path));
        const bool local_field = job.direction != Direction::Upload;
        JobChange change = [&](TransferJob& j) { (local_field ? j.local_path : j.remote_path) = dest_path; };
        ZAV_CO_TRY(job, co_await host.update_job_with(job.id, std::move(change)));
        break;
      }
      case ConflictDecision::Kind::Replace:
        exists = true;
        break;
    }
  }

  // 4. The replaced set, before any data moves.
  if (exists) host.note_replaced(job.id);

  // 5.–7. Whole-file backends move the old file into the versions folder before the upload.
  const bool whole = dst.features().whole_file_uploads;
  std::optional<VersionsFolder> versions;
  if (exists) versions = co_await versions_location(host, job, dst);
  bool old_kept = false;
  if (whole && exists && versions) {
    ZAV_CO_TRY_VOID(co_await save_version(dst, *versions, dest_path, std::string(kReasonOverwritten)));
    old_kept = true;
  }
  // After a failed check the written file is removed, unless that would leave neither the old
  // file nor the new one: a whole-file upload over a file that was not kept stays in place.
  const bool may_remove = !whole || !exists || old_kept;
  // On a disk that syncs in batches the host puts the staged file in place with other jobs' files
  // (StepStaged), so the upload leaves the flush to it (a settle replaces what is there, or where
  // the destination renames without replacing, takes the name only where nothing is). A file whose
  // old version is kept first is put in place here.
  RemoteFsPtr unsynced;
  if (!whole && !(exists && versions) && dst.features().batched_sync && host.settles_staged_files())
    unsynced = sides.dest->with_deferred_sync();
  // Nothing looks at a new staged file before the host settles it (no size look, no verification):
  // a small one is written by the settle itself, in its batch (`with_held_writes`).
  RemoteFsPtr writer_fs = unsynced ? unsynced : sides.dest;
  RemoteFsPtr held;
  if (unsynced && fresh_staging && !job.verify) held = unsynced->with_held_writes();
  if (held) writer_fs = held;
  // A download's mode is given by the upload that ends it where the destination can (no call of its
  // own); elsewhere by a chmod once the file is checked.
  const std::optional<std::uint32_t> mode =
      job.direction == Direction::Download ? std::optional(downloaded_mode(*source)) : std::nullopt;
  RemoteFsPtr moded;
  if (mode) moded = writer_fs->with_upload_mode(*mode);
  if (moded) writer_fs = moded;
  RemoteFs& writer = *writer_fs;

  // 8.–9. Staging path and resume offset.
  ZAV_CO_TRY(Staging staging, co_await find_offset(host, job, dst, dest_path, whole, fresh_staging, mark));
  host.source_marks().remember(job.id, mark);
  if (staging.offset != 0)
    ZAV_LOG_INFO(kTarget, "transfer: resuming {} at {} of {} bytes", job_display_name(job), staging.offset,
                 mark.size);

  // 10. "active", with the totals and the source's time: the mark that a run after a restart
  // checks before it continues the staged file. What is left of a file within one chunk, with no
  // limit to keep, is read whole and written in one go (it ends before a first sample), and may be
  // put in place in that go too: a new file's row claims every byte at once, so that a run killed
  // right after the file went in place leaves a row by which the next run knows it
  // (placed_by_this_job compares the bytes before it believes the claim).
  const std::uint64_t left = mark.size > staging.offset ? mark.size - staging.offset : 0;
  const bool in_one_go = left <= kChunkSize && !limited(host.limiters(), sides.limiters);
  const std::uint64_t claimed = in_one_go && staging.offset == 0 ? mark.size : staging.offset;
  JobChange change = [size = mark.size, modified = mark.modified, claimed](TransferJob& j) {
    j.state = JobState::Active;
    j.bytes_total = size;
    j.source_modified = modified;
    j.bytes_done = claimed;
  };

  // 11.–13. The copy, watched by the progress reporter. A new file under a name seen free, with
  // nothing to check first, is put in place in the one go of a short copy.
  auto counter = std::make_shared<ProgressCounter>(staging.offset);
  Result<std::uint64_t> copied = fail(CoreError::cancelled());
  const bool place_at_once = seen_free && !job.verify && staging.offset == 0 && !unsynced;
  bool placed = false;
  if (in_one_go) {
    // The move to "active" goes beside the short copy: the destination is opened (or the source
    // read) while the row is written, and the first byte waits for the row, so nothing is written
    // or put in place before it says "active". Its answer is taken on every way on.
    ChangeInFlight active(host, job.id, std::move(change), co_await asio::this_coro::executor);
    BeforeBytes row_first = [&active]() -> Task<Status> {
      ZAV_CO_TRY_VOID(co_await active.answer());
      co_return Status{};
    };
    std::optional<std::string> place_at;
    if (place_at_once) place_at = dest_path;
    if (early) {
      // Already read: the short copy's second half. A source that grew meanwhile is written whole,
      // so that the size check sees it, and never put in place at once.
      const bool whole_source = early->size() == left;
      copied = co_await write_small(writer, staging.path, staging.offset, *early, whole_source, *counter,
                                    cancel, std::move(place_at), std::move(row_first));
    } else {
      copied = co_await copy_small(src, sides.source_path, writer, staging.path, staging.offset, left,
                                   *counter, cancel, std::move(place_at), std::move(row_first));
    }
    ZAV_CO_TRY(job, co_await active.answer());
    placed = place_at_once && copied && *copied == left;
    if (place_at_once && !copied) {
      CoreError why = co_await failure_where_free(dst, dest_path, std::move(copied.error()));
      copied = fail(std::move(why));
    }
  } else {
    ZAV_CO_TRY(job, co_await host.update_job_with(job.id, std::move(change)));
    auto reporter =
        spawn_progress_reporter(co_await asio::this_coro::executor, host, job.id, counter, mark.size);
    copied = co_await copy_between(src, sides.source_path, writer, staging.path, staging.offset, *counter,
                                   sides.limiters, host.limiters(), cancel);
    co_await reporter.stop();
  }
  // A row that claimed every byte for a copy that is its own placement (a whole-file upload, a
  // rename sent behind the data) keeps the claim even when the copy failed: the file may be in
  // place with its answer lost, and the next attempt knows it by its bytes.
  const bool keeps_claim = claimed == mark.size && (whole || place_at_once);
  if (!keeps_claim) (void)host.save_progress(job.id, counter->load(), mark.size);
  if (!copied) {
    if (staging.offset > 0 && refused_continuation(dst, copied.error())) {
      // An appending server that will not append (or holds other bytes than its size said) gets
      // no further on a later attempt: the staged file goes, so the next one writes it from zero.
      ZAV_LOG_INFO(kTarget, "transfer: {} cannot be continued; starting again", job_display_name(job));
      (void)co_await dst.remove_file(staging.path);
      host.source_marks().forget(job.id);
    }
    co_return fail(std::move(copied.error()));
  }

  // 14. The size check: a staged file written from byte 0 in this attempt, and a whole-file upload
  // (the server took the body to its end, under the final name), are as long as the backend says it
  // wrote; any other is looked at.
  std::uint64_t staged_size = staging.offset + *copied;
  if (!fresh_staging && !whole) {
    ZAV_CO_TRY(auto staged, co_await dst.stat(staging.path));
    if (!staged) {
      host.source_marks().forget(job.id);
      co_return fail(CoreError::transfer("staged file disappeared"));
    }
    staged_size = staged->size;
  }
  if (staged_size != mark.size) {
    if (may_remove) {
      (void)co_await dst.remove_file(staging.path);
      host.source_marks().forget(job.id);
    }
    co_return fail(CoreError::integrity(
        fmt::format("size mismatch: expected {} bytes, destination has {}", mark.size, staged_size)));
  }

  // 15. Verification.
  std::optional<std::string> digest;
  if (job.verify) {
    // A named argument: g++ 12 destroys a braced temporary passed to a coroutine twice.
    VerifyTarget target{sides.source, sides.source_path, sides.dest, staging.path, may_remove};
    auto verified = co_await verify_transfer(host, job, std::move(target), cancel);
    if (!verified) {
      if (verified.error().is(CoreError::Kind::Integrity) && may_remove) host.source_marks().forget(job.id);
      co_return fail(std::move(verified.error()));
    }
    digest = std::move(*verified);
  }

  // 16.–17. In place.
  if (mode && !moded) {
    auto changed = co_await dst.chmod(staging.path, *mode & ~process_umask());
    // A backend without permissions refuses with Protocol; the file then stays as it was made.
    if (!changed && !changed.error().is(CoreError::Kind::Protocol))
      ZAV_LOG_WARN(kTarget, "transfer: {} keeps owner-only access: {}", job_display_name(job),
                   changed.error().message());
  }
  // Before any rename (here, or by the host's batched settle) the row holds every byte as done: a
  // kill right after the rename leaves a row by which the next run knows the file as its own.
  ZAV_CO_TRY_VOID(co_await commit_before_placing(host, job, staged_size, digest));
  if (unsynced) {
    // The source's mark stays until the file is in place: a failed placement resumes from it.
    co_return StepOutcome{StepStaged{held ? writer_fs : sides.dest, staging.path, dest_path}};
  }
  if (!whole && !placed) {
    if (exists && versions)
      ZAV_CO_TRY_VOID(co_await save_version(dst, *versions, dest_path, std::string(kReasonOverwritten)));
    if (seen_free)
      ZAV_CO_TRY_VOID(co_await place_where_free(dst, staging.path, dest_path));
    else
      ZAV_CO_TRY_VOID(co_await put_in_place(dst, staging.path, dest_path));
  }
  host.source_marks().forget(job.id);
  co_return StepOutcome{StepDone{}};
}

}  // namespace

// The step's awaits (races of a read against the token, two digests side by side) run on a strand
// of their own, so no two parts of the one job task ever run at the same moment. A caller already
// on a strand (the engine's runner, which waits for the step) lends it: no hop to a new one.
Task<Result<StepOutcome>> transfer_step(StepHost& host, TransferJob job, RemoteFsPtr site,
                                        RemoteFsPtr dest_site, CancellationToken cancel) {
  auto ex = co_await asio::this_coro::executor;
  if (ex.target<asio::strand<asio::any_io_executor>>() != nullptr)
    co_return co_await run_step(host, std::move(job), std::move(site), std::move(dest_site),
                                std::move(cancel));
  auto strand = asio::make_strand(ex);
  co_return co_await asio::co_spawn(
      strand, run_step(host, std::move(job), std::move(site), std::move(dest_site), std::move(cancel)),
      asio::use_awaitable);
}

}  // namespace zav
