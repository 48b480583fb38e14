// The transfer step's plan, one row per combination of facts that changes it, each naming the plan
// it expects in full.
#include "core/engine/step_plan.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zav {

// Failures name every field of the plans compared.
void PrintTo(const StepPlan& p, std::ostream* os) {
  *os << "seen_free=" << p.seen_free << " refusing_rename=" << p.refusing_rename
      << " read_with_look=" << p.read_with_look << " fresh_staging=" << p.fresh_staging
      << " whole=" << p.whole << " defer_sync=" << p.defer_sync << " hold_writes=" << p.hold_writes
      << " set_mode=" << p.set_mode << " short_copy=" << p.short_copy
      << " place_with_copy=" << p.place_with_copy << " look_at_staged_size=" << p.look_at_staged_size
      << " placement=" << static_cast<int>(p.placement);
}

namespace {

// Destinations as the backends describe themselves, reduced to what the plan reads.
constexpr FsFeatures kDisk{.rename_replaces = true,
                           .refusing_rename = true,
                           .batched_sync = true,
                           .stat_reads_small_files = true,
                           .permissions = true};
constexpr FsFeatures kDiskRefusing{.rename_replaces = false,
                                   .refusing_rename = true,
                                   .batched_sync = true,
                                   .stat_reads_small_files = true,
                                   .permissions = true};
constexpr FsFeatures kServer{.rename_replaces = false, .permissions = true};  // SFTP v3: renames refuse
constexpr FsFeatures kReplacingServer{.rename_replaces = true};               // no refusing variant
constexpr FsFeatures kWholeFile{.whole_file_uploads = true, .rename_replaces = true};  // WebDAV, S3

StepFacts upload(FsFeatures dest) {
  return StepFacts{.direction = Direction::Upload, .source = kDisk, .dest = dest};
}
StepFacts download(FsFeatures source) {
  return StepFacts{.direction = Direction::Download, .source = source, .dest = kDisk};
}
StepFacts untried(StepFacts f) {
  f.untried = true;
  return f;
}
StepFacts seen_free(StepFacts f) {
  f.untried = true;
  f.seen_free = true;
  return f;
}
StepFacts verified(StepFacts f) {
  f.verify = true;
  return f;
}
StepFacts limited(StepFacts f) {
  f.limited = true;
  return f;
}
StepFacts settled(StepFacts f) {
  f.host_settles = true;
  return f;
}

// The plan of a retried upload to a server: every look, staged, replacing.
StepPlan looked() {
  return StepPlan{.short_copy = true, .look_at_staged_size = true, .placement = StepPlacement::Replacing};
}
// The plan of a first upload from this computer's disk under a name seen free: no look at the
// destination, the small source read with its look, placed with the copy, only where nothing is.
StepPlan taken_free() {
  return StepPlan{.seen_free = true,
                  .read_with_look = true,
                  .fresh_staging = true,
                  .short_copy = true,
                  .place_with_copy = true,
                  .placement = StepPlacement::WhereFree};
}
// `base` with the fields a row changes.
template <class Edit>
StepPlan with(StepPlan base, Edit edit) {
  edit(base);
  return base;
}
// A fresh staging: nothing staged is looked for, nor its size looked at.
void fresh(StepPlan& p) {
  p.fresh_staging = true;
  p.look_at_staged_size = false;
}
// ... and its small source, from this computer's disk, read with its look (nothing to resume).
void fresh_read(StepPlan& p) {
  fresh(p);
  p.read_with_look = true;
}
// A download onto this computer's disk under a name seen free: the disk's renames replace, so the
// refusing variant is asked for, and the file gets its mode.
void free_download(StepPlan& p) {
  p.refusing_rename = true;
  p.read_with_look = false;
  p.set_mode = true;
}

struct Case {
  std::string name;
  StepFacts facts;
  StepPlan expected;
};

StepFacts with_source(StepFacts f, FsFeatures source) {
  f.source = source;
  return f;
}
StepFacts with_dest(StepFacts f, FsFeatures dest) {
  f.dest = dest;
  return f;
}
StepFacts tried_but_seen_free(StepFacts f) {
  f.seen_free = true;
  return f;
}
StepFacts as_copy(StepFacts f) {
  f.direction = Direction::Copy;
  return f;
}

TEST(StepPlan, OneRowPerCombination) {
  const Case cases[] = {
      {"a retried upload looks at everything", upload(kServer), looked()},
      {"a limited copy is never short", limited(upload(kServer)),
       with(looked(), [](auto& p) { p.short_copy = false; })},
      {"a first upload trusts no staged file and reads its source with the look", untried(upload(kServer)),
       with(looked(), fresh_read)},
      {"a first upload under a speed limit: no read with the look, no short copy",
       limited(untried(upload(kServer))),
       with(looked(),
            [](auto& p) {
              fresh(p);
              p.short_copy = false;
            })},
      {"a first download still looks for its staged file", untried(download(kServer)),
       with(looked(), [](auto& p) { p.set_mode = true; })},
      {"a name seen free on a server whose renames refuse", seen_free(upload(kServer)), taken_free()},
      {"a name seen free, verified: no placing with the copy", verified(seen_free(upload(kServer))),
       with(taken_free(), [](auto& p) { p.place_with_copy = false; })},
      {"a name seen free where renames replace and no variant refuses is looked at",
       seen_free(upload(kReplacingServer)), with(looked(), fresh_read)},
      {"a name seen free by a job tried before is looked at", tried_but_seen_free(upload(kServer)), looked()},
      {"a download seen free onto a disk whose renames replace asks for the refusing variant",
       seen_free(download(kServer)), with(taken_free(), free_download)},
      {"the refusing variant itself: no second variant",
       with_dest(seen_free(download(kServer)), kDiskRefusing),
       with(taken_free(),
            [](auto& p) {
              free_download(p);
              p.refusing_rename = false;
            })},
      {"a source whose look with its bytes costs more is looked at alone",
       with_source(seen_free(upload(kServer)), kServer),
       with(taken_free(), [](auto& p) { p.read_with_look = false; })},
      {"under a speed limit: no read with the look, no short copy", limited(seen_free(upload(kServer))),
       with(taken_free(),
            [](auto& p) {
              p.read_with_look = false;
              p.short_copy = false;
            })},
      {"a whole-file destination writes the final name, as long as the bytes it took",
       untried(upload(kWholeFile)),
       with(looked(),
            [](auto& p) {
              fresh_read(p);
              p.whole = true;
              p.look_at_staged_size = false;
              p.placement = StepPlacement::Written;
            })},
      {"a name seen free on a whole-file destination is not trusted", seen_free(upload(kWholeFile)),
       with(looked(),
            [](auto& p) {
              fresh_read(p);
              p.whole = true;
              p.look_at_staged_size = false;
              p.placement = StepPlacement::Written;
            })},
      {"a download to a disk the host settles leaves its flush to the host", settled(download(kServer)),
       with(looked(),
            [](auto& p) {
              p.defer_sync = true;
              p.set_mode = true;
            })},
      {"a download the host settles, seen free: a small file is written by the settle",
       settled(seen_free(download(kServer))),
       with(taken_free(),
            [](auto& p) {
              free_download(p);
              p.defer_sync = true;
              p.hold_writes = true;
            })},
      {"... verified: its bytes are not held, nor placed with the copy",
       verified(settled(seen_free(download(kServer)))),
       with(taken_free(),
            [](auto& p) {
              free_download(p);
              p.defer_sync = true;
              p.place_with_copy = false;
            })},
      {"a server without batched syncs is never settled by the host", settled(upload(kServer)), looked()},
      {"a site-to-site copy plans as an upload to its destination",
       as_copy(with_source(untried(upload(kServer)), kServer)), with(looked(), fresh)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plan_step(c.facts), c.expected) << c.name;
}

}  // namespace
}  // namespace zav
