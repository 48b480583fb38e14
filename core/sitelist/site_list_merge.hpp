// The merge of one site-list run: which sites this computer takes over from the file, which of its
// own it deletes because another computer deleted them, and what the file holds afterwards. The
// newer change wins: a site carries the time of its last change, a deletion the time it happened,
// and a deletion beats a change that is not newer than it; tombstones are forgotten after 365 days.
// A pure function of its inputs: no I/O, no clock, no failure; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sitelist/site_list_file.hpp"
#include "core/store/history.hpp"

namespace zav {

// A tombstone lives while now - deleted_at is at most this many seconds (365 days, less one second).
inline constexpr std::int64_t kTombstoneLifeSeconds = 31'535'999;

struct SiteListMerge {
  std::vector<SyncedProfile> upserts;  // sites to save here with the file's updated_at
  std::vector<Tombstone> deletions;    // sites of this computer to delete, with the tombstone's time
  Bundle bundle;                       // what the file is to hold; secrets none
  bool operator==(const SiteListMerge&) const = default;
};

// Every list, and the tombstone map, in ascending byte order of the id. On equal times the local
// copy wins, and of two remote entries with one id the first.
SiteListMerge merge_site_lists(const std::vector<SyncedProfile>& local_sites,
                               const std::vector<Tombstone>& local_tombstones, const Bundle& remote,
                               std::int64_t now);

}  // namespace zav
