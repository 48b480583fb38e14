/*
 * Decides by time which copy of each site survives. Tombstones of both sides are joined and aged
 * first, then one candidate per id is chosen, and last each candidate is weighed against its
 * tombstone. Candidates point into the input lists, which must stay unchanged until the function
 * returns.
 */
#include "core/sitelist/site_list_merge.hpp"

#include <algorithm>
#include <map>

namespace zav {

SiteListMerge merge_site_lists(const std::vector<SyncedProfile>& local_sites,
                               const std::vector<Tombstone>& local_tombstones, const Bundle& remote,
                               std::int64_t now) {
  auto tombstones = remote.deleted;
  for (const Tombstone& t : local_tombstones) {
    auto [it, added] = tombstones.try_emplace(t.id, t.deleted_at);
    // The later deletion counts: 100 here and 120 in the file give 120.
    if (!added) it->second = std::max(it->second, t.deleted_at);
  }
  // Signed: a tombstone dated in the future stays.
  std::erase_if(tombstones, [now](const auto& t) { return now - t.second > kTombstoneLifeSeconds; });

  struct Candidate {
    const SyncedProfile* site;
    bool remote;
  };
  std::map<std::string, Candidate, std::less<>> candidates;
  for (const SyncedProfile& s : local_sites)
    candidates.insert_or_assign(s.profile.id, Candidate{&s, false});
  for (const SyncedProfile& s : remote.profiles) {
    auto it = candidates.find(s.profile.id);
    if (it == candidates.end())
      candidates.emplace(s.profile.id, Candidate{&s, true});
    else if (it->second.site->updated_at < s.updated_at)
      it->second = Candidate{&s, true};
  }

  SiteListMerge out;
  for (const auto& [id, c] : candidates) {
    auto tomb = tombstones.find(id);
    if (tomb != tombstones.end()) {
      // With a tombstone at 100, a site changed at 100 is dropped, while one changed at 101 stays
      // and its tombstone goes.
      if (tomb->second >= c.site->updated_at) {
        if (!c.remote) out.deletions.push_back({id, tomb->second});
        continue;
      }
      // Changed after the deletion: the site lives on everywhere.
      tombstones.erase(tomb);
    }
    if (c.remote) out.upserts.push_back(*c.site);
    out.bundle.profiles.push_back(*c.site);
  }
  out.bundle.deleted = std::move(tombstones);
  return out;
}

}  // namespace zav
