#include "core/engine/step_plan.hpp"

#include "core/engine/free_destinations.hpp"

namespace zav {

StepPlan plan_step(const StepFacts& f) {
  StepPlan p;
  p.seen_free = f.seen_free && f.untried && places_only_where_free(f.dest);
  p.refusing_rename = p.seen_free && f.dest.rename_replaces;
  // A job's first try at a site: nothing staged there can be its own, so the staged file is neither
  // looked for nor looked at afterwards (each look is a round trip): the upload at offset 0 replaces
  // whatever is there and the bytes it reports written are the staged size. A download into a
  // folder that held a staged file of that name continues it even on its first try, so it looks,
  // unless its folder job saw neither the name nor a staged file there.
  p.fresh_staging = (f.direction != Direction::Download && f.untried) || p.seen_free;
  // Nothing to resume: the whole small source is read with its look (one trip to the disk for
  // both), even where a file found at the destination may make the bytes unneeded.
  p.read_with_look = p.fresh_staging && f.source.stat_reads_small_files && !f.limited;
  p.whole = f.dest.whole_file_uploads;
  p.defer_sync = !p.whole && f.dest.batched_sync && f.host_settles;
  p.hold_writes = p.defer_sync && p.fresh_staging && !f.verify;
  p.set_mode = f.direction == Direction::Download;
  p.short_copy = !f.limited;
  p.place_with_copy = p.seen_free && !f.verify;
  p.look_at_staged_size = !p.fresh_staging && !p.whole;
  p.placement = p.whole       ? StepPlacement::Written
                : p.seen_free ? StepPlacement::WhereFree
                              : StepPlacement::Replacing;
  return p;
}

}  // namespace zav
