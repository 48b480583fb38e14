#include "core/engine/transfer_step.hpp"

#include "core/async/cancel.hpp"
#include "core/engine/change_in_flight.hpp"
#include "core/engine/conflict.hpp"
#include "core/engine/free_destinations.hpp"
#include "core/engine/job_keys.hpp"
#include "core/engine/step_plan.hpp"
#include "core/engine/stream_copy.hpp"
#include "core/engine/verify.hpp"
#include "core/fs/copy.hpp"
#include "core/fs/local/local_fs.hpp"
#include "core/fs/versions.hpp"
#include "core/log/logger.hpp"
#include "core/text/unicode.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fmt/format.h>

namespace zav {

namespace {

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

// One attempt of the step, as phases over the plan (look, decide, stage, copy, check, place); the
// state one phase leaves for the next is held here. Each phase fails with the error that ends the
// step; `decide` may end it early with its outcome.
class StepRun {
 public:
  StepRun(StepHost& host, TransferJob job, Sides sides, CancellationToken cancel)
      : host_(host), job_(std::move(job)), sides_(std::move(sides)), cancel_(std::move(cancel)) {}

  Task<Result<StepOutcome>> run() {
    ZAV_CO_TRY_VOID(co_await look());
    ZAV_CO_TRY(std::optional<StepOutcome> ended, co_await decide());
    if (ended) co_return std::move(*ended);
    ZAV_CO_TRY_VOID(co_await stage());
    ZAV_CO_TRY_VOID(co_await copy());
    ZAV_CO_TRY_VOID(co_await check());
    co_return co_await place();
  }

 private:
  RemoteFs& src() { return *sides_.source; }
  RemoteFs& dst() { return *sides_.dest; }

  // The plan, then the source, which must be a regular file (read with its look where the plan says).
  Task<Status> look() {
    StepFacts facts{.direction = job_.direction,
                    .untried = false,
                    .seen_free = host_.free_destinations().take(job_.id),
                    .verify = job_.verify,
                    .limited = limited(host_.limiters(), sides_.limiters),
                    .host_settles = host_.settles_staged_files(),
                    .source = src().features(),
                    .dest = dst().features()};
    facts.untried = untried(host_, job_);
    walk_saw_free_ = facts.seen_free && facts.untried;
    plan_ = plan_step(facts);
    if (plan_.refusing_rename) {
      // Renames of this variant refuse a taken name where plain ones replace.
      RemoteFsPtr refusing = sides_.dest->with_refusing_rename();
      if (refusing)
        sides_.dest = std::move(refusing);
      else
        facts.seen_free = false;
      facts.dest = dst().features();
      plan_ = plan_step(facts);
    }
    if (plan_.refusing_upload) {
      // An upload of this variant refuses a taken name where plain ones write over it.
      RemoteFsPtr refusing = sides_.dest->with_refusing_upload();
      if (refusing) {
        sides_.dest = std::move(refusing);
      } else {
        facts.seen_free = false;
        plan_ = plan_step(facts);
      }
    }
    if (plan_.read_with_look) {
      ZAV_CO_TRY(StatAndBytes both, co_await src().stat_and_read(sides_.source_path, kChunkSize, cancel_));
      source_ = std::move(both.entry);
      early_ = std::move(both.bytes);
    } else {
      ZAV_CO_TRY(source_, co_await src().stat(sides_.source_path));
    }
    if (!source_)
      co_return fail(CoreError::not_found(fmt::format("source {} no longer exists", sides_.source_path)));
    if (source_->kind != EntryKind::File)
      co_return fail(CoreError::path(fmt::format("{} is not a regular file", sides_.source_path)));
    mark_ = SourceMark{source_->size, source_->modified};
    dest_path_ = sides_.dest_path;
    co_return Status{};
  }

  // The destination and the conflict policy (not looked at where the name was seen free); the row's
  // start is waited for after the look.
  Task<Result<std::optional<StepOutcome>>> decide() {
    std::optional<Entry> existing;
    // Where the walk saw neither a file nor a folder of that name, only a file made since is looked for.
    if (!plan_.seen_free) {
      ZAV_CO_TRY(existing, co_await dst().stat_before_write(dest_path_, walk_saw_free_));
    }
    // Every look is done: nothing is written before the row says the job has started.
    ZAV_CO_TRY_VOID(co_await host_.row_ready());
    if (!existing) co_return std::nullopt;
    if (existing->kind == EntryKind::Dir)
      co_return fail(CoreError::path(fmt::format("destination {} is a folder", dest_path_)));
    ZAV_CO_TRY(const bool own,
               co_await placed_by_this_job(host_, job_, sides_, *existing, mark_, plan_.whole, cancel_));
    if (own) co_return StepOutcome{StepDone{}};
    const ConflictDecision decision = decide_conflict(job_.conflict_policy, *source_, *existing);
    switch (decision.kind) {
      case ConflictDecision::Kind::Hold:
        co_return StepOutcome{StepConflict{decision.info}};
      case ConflictDecision::Kind::Skip:
        co_return StepOutcome{StepSkipped{decision.reason}};
      case ConflictDecision::Kind::Rename: {
        ZAV_CO_TRY(dest_path_, co_await find_free_name(dst(), dest_path_));
        const bool local_field = job_.direction != Direction::Upload;
        JobChange change = [&](TransferJob& j) { (local_field ? j.local_path : j.remote_path) = dest_path_; };
        ZAV_CO_TRY(job_, co_await host_.update_job_with(job_.id, std::move(change)));
        break;
      }
      case ConflictDecision::Kind::Replace:
        replaces_ = true;
        break;
    }
    co_return std::nullopt;
  }

  // The replaced set and the replaced file's versions folder before any data moves (a whole-file
  // upload keeps the old file first), the backend variant that writes, the staging path and offset.
  Task<Status> stage() {
    if (replaces_) host_.note_replaced(job_.id);
    if (replaces_) versions_ = co_await versions_location(host_, job_, dst());
    const bool kept_first = plan_.whole && replaces_ && versions_;
    if (kept_first)
      ZAV_CO_TRY_VOID(co_await save_version(dst(), *versions_, dest_path_, std::string(kReasonOverwritten)));
    // After a failed check the written file is removed, unless that would leave neither the old
    // file nor the new one: a whole-file upload over a file that was not kept stays in place.
    may_remove_ = !plan_.whole || !replaces_ || kept_first;
    // A file whose old version is kept first is put in place here, not by the host's settle.
    if (plan_.defer_sync && !(replaces_ && versions_)) unsynced_ = sides_.dest->with_deferred_sync();
    writer_fs_ = unsynced_ ? unsynced_ : sides_.dest;
    if (unsynced_ && plan_.hold_writes) held_ = unsynced_->with_held_writes();
    if (held_) writer_fs_ = held_;
    if (plan_.set_mode) mode_ = downloaded_mode(*source_);
    if (mode_) moded_ = writer_fs_->with_upload_mode(*mode_);
    if (moded_) writer_fs_ = moded_;
    ZAV_CO_TRY(staging_,
               co_await find_offset(host_, job_, dst(), dest_path_, plan_.whole, plan_.fresh_staging, mark_));
    host_.source_marks().remember(job_.id, mark_);
    if (staging_.offset != 0)
      ZAV_LOG_INFO(kTarget, "transfer: resuming {} at {} of {} bytes", job_display_name(job_),
                   staging_.offset, mark_.size);
    co_return Status{};
  }

  // "active", with the totals and the source's time (the mark a run after a restart checks before it
  // continues the staged file), then the copy. What is left within one chunk goes in one go (it ends
  // before a first sample), put in place in that go too where the plan says: a new file's row claims
  // every byte at once, so a run killed right after the file went in place leaves a row by which the
  // next run knows it (placed_by_this_job compares the bytes before it believes the claim).
  Task<Status> copy() {
    const std::uint64_t left = mark_.size > staging_.offset ? mark_.size - staging_.offset : 0;
    const bool in_one_go = plan_.short_copy && left <= kChunkSize;
    const std::uint64_t claimed = in_one_go && staging_.offset == 0 ? mark_.size : staging_.offset;
    JobChange change = [size = mark_.size, modified = mark_.modified, claimed](TransferJob& j) {
      j.state = JobState::Active;
      j.bytes_total = size;
      j.source_modified = modified;
      j.bytes_done = claimed;
    };
    auto counter = std::make_shared<ProgressCounter>(staging_.offset);
    place_at_once_ = plan_.place_with_copy && staging_.offset == 0 && !unsynced_;
    if (in_one_go) {
      ZAV_CO_TRY_VOID(co_await copy_short(left, std::move(change), *counter));
    } else {
      ZAV_CO_TRY(job_, co_await host_.update_job_with(job_.id, std::move(change)));
      auto reporter =
          spawn_progress_reporter(co_await asio::this_coro::executor, host_, job_.id, counter, mark_.size);
      copied_ = co_await copy_between(src(), sides_.source_path, *writer_fs_, staging_.path, staging_.offset,
                                      *counter, sides_.limiters, host_.limiters(), cancel_);
      co_await reporter.stop();
    }
    // A row that claimed every byte for a copy that is its own placement (a whole-file upload, a
    // rename sent behind the data) keeps the claim even when the copy failed: the file may be in
    // place with its answer lost, and the next attempt knows it by its bytes.
    // A refused upload wrote nothing: someone made the name since the walk saw it free.
    const bool refused = plan_.refusing_upload && !copied_ && copied_.error().is(CoreError::Kind::Io) &&
                         copied_.error().io.kind == IoKind::AlreadyExists;
    if (refused) copied_ = fail(appeared_meanwhile(dest_path_));
    const bool keeps_claim = claimed == mark_.size && (plan_.whole || place_at_once_) && !refused;
    if (!keeps_claim) (void)host_.save_progress(job_.id, refused ? 0 : counter->load(), mark_.size);
    if (!copied_) {
      if (staging_.offset > 0 && refused_continuation(dst(), copied_.error())) {
        // An appending server that will not append (or holds other bytes than its size said) gets
        // no further on a later attempt: the staged file goes, so the next one writes it from zero.
        ZAV_LOG_INFO(kTarget, "transfer: {} cannot be continued; starting again", job_display_name(job_));
        (void)co_await dst().remove_file(staging_.path);
        host_.source_marks().forget(job_.id);
      }
      co_return fail(std::move(copied_.error()));
    }
    co_return Status{};
  }

  // The short copy. The move to "active" goes beside it: the destination is opened (or the source
  // read) while the row is written, and the first byte waits for the row, so nothing is written or
  // put in place before it says "active". Its answer is taken on every way on.
  Task<Status> copy_short(std::uint64_t left, JobChange change, ProgressCounter& counter) {
    const asio::any_io_executor ex = co_await asio::this_coro::executor;
    ChangeInFlight active(host_.update_job_with(job_.id, std::move(change)), ex);
    BeforeBytes row_first = [&active]() -> Task<Status> {
      ZAV_CO_TRY_VOID(co_await active.answer());
      co_return Status{};
    };
    std::optional<std::string> place_at;
    if (place_at_once_) place_at = dest_path_;
    if (early_) {
      // Already read: the short copy's second half. A source that grew meanwhile is written whole,
      // so that the size check sees it, and never put in place at once.
      const bool whole_source = early_->size() == left;
      copied_ = co_await write_small(*writer_fs_, staging_.path, staging_.offset, *early_, whole_source,
                                     counter, cancel_, std::move(place_at), std::move(row_first));
    } else {
      copied_ = co_await copy_small(src(), sides_.source_path, *writer_fs_, staging_.path, staging_.offset,
                                    left, counter, cancel_, std::move(place_at), std::move(row_first));
    }
    ZAV_CO_TRY(job_, co_await active.answer());
    placed_ = place_at_once_ && copied_ && *copied_ == left;
    if (place_at_once_ && !copied_) {
      CoreError why = co_await failure_where_free(dst(), dest_path_, std::move(copied_.error()));
      copied_ = fail(std::move(why));
    }
    co_return Status{};
  }

  // The size check (a staged file written from byte 0 in this attempt, and a whole-file upload — the
  // server took the body to its end, under the final name — are as long as the backend says it
  // wrote; any other is looked at), then the digests where the job asks.
  Task<Status> check() {
    staged_size_ = staging_.offset + *copied_;
    if (plan_.look_at_staged_size) {
      ZAV_CO_TRY(auto staged, co_await dst().stat(staging_.path));
      if (!staged) {
        host_.source_marks().forget(job_.id);
        co_return fail(CoreError::transfer("staged file disappeared"));
      }
      staged_size_ = staged->size;
    }
    if (staged_size_ != mark_.size) {
      if (may_remove_) {
        (void)co_await dst().remove_file(staging_.path);
        host_.source_marks().forget(job_.id);
      }
      co_return fail(CoreError::integrity(
          fmt::format("size mismatch: expected {} bytes, destination has {}", mark_.size, staged_size_)));
    }
    if (!job_.verify) co_return Status{};
    // A named argument: g++ 12 destroys a braced temporary passed to a coroutine twice.
    VerifyTarget target{sides_.source, sides_.source_path, sides_.dest, staging_.path, may_remove_};
    auto verified = co_await verify_transfer(host_, job_, std::move(target), cancel_);
    if (!verified) {
      if (verified.error().is(CoreError::Kind::Integrity) && may_remove_)
        host_.source_marks().forget(job_.id);
      co_return fail(std::move(verified.error()));
    }
    digest_ = std::move(*verified);
    co_return Status{};
  }

  // In place: the mode where the upload did not give it, the row holding every byte as done before
  // any rename (here, or by the host's batched settle: a kill right after the rename leaves a row by
  // which the next run knows the file as its own), then the placement the plan names.
  Task<Result<StepOutcome>> place() {
    if (mode_ && !moded_) {
      auto changed = co_await dst().chmod(staging_.path, *mode_ & ~process_umask());
      // A backend without permissions refuses with Protocol; the file then stays as it was made.
      if (!changed && !changed.error().is(CoreError::Kind::Protocol))
        ZAV_LOG_WARN(kTarget, "transfer: {} keeps owner-only access: {}", job_display_name(job_),
                     changed.error().message());
    }
    ZAV_CO_TRY_VOID(co_await commit_before_placing(host_, job_, staged_size_, digest_));
    if (unsynced_) {
      // The source's mark stays until the file is in place: a failed placement resumes from it.
      co_return StepOutcome{StepStaged{held_ ? writer_fs_ : sides_.dest, staging_.path, dest_path_}};
    }
    if (plan_.placement != StepPlacement::Written && !placed_) {
      if (replaces_ && versions_)
        ZAV_CO_TRY_VOID(
            co_await save_version(dst(), *versions_, dest_path_, std::string(kReasonOverwritten)));
      if (plan_.placement == StepPlacement::WhereFree)
        ZAV_CO_TRY_VOID(co_await place_where_free(dst(), staging_.path, dest_path_));
      else
        ZAV_CO_TRY_VOID(co_await put_in_place(dst(), staging_.path, dest_path_));
    }
    host_.source_marks().forget(job_.id);
    co_return StepOutcome{StepDone{}};
  }

  StepHost& host_;
  TransferJob job_;
  Sides sides_;
  CancellationToken cancel_;
  StepPlan plan_;
  bool walk_saw_free_ = false;  // its folder job saw the name free, trusted or not
  std::optional<Entry> source_;
  std::optional<Bytes> early_;  // the source's bytes, read with its look
  SourceMark mark_;
  std::string dest_path_;
  bool replaces_ = false;  // a file is there and the policy replaces it
  std::optional<VersionsFolder> versions_;
  bool may_remove_ = true;
  RemoteFsPtr unsynced_;   // the destination leaving its flush to the host
  RemoteFsPtr held_;       // ... and holding a small file's bytes for the settle
  RemoteFsPtr moded_;      // the writer giving a download its mode
  RemoteFsPtr writer_fs_;  // the variant that writes
  std::optional<std::uint32_t> mode_;
  Staging staging_;
  Result<std::uint64_t> copied_ = fail(CoreError::cancelled());
  bool place_at_once_ = false;
  bool placed_ = false;
  std::uint64_t staged_size_ = 0;
  std::optional<std::string> digest_;
};

Task<Result<StepOutcome>> run_step(StepHost& host, TransferJob job, RemoteFsPtr site, RemoteFsPtr dest_site,
                                   CancellationToken cancel) {
  ZAV_CO_TRY(Sides sides, sides_of(host, job, std::move(site), std::move(dest_site)));
  StepRun step(host, std::move(job), std::move(sides), std::move(cancel));
  co_return co_await step.run();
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
