// One site-list synchronisation run: read the sealed file from the site and path of the settings'
// `siteSync`, merge it with this computer's sites and tombstones, apply the result to the store
// and the credential store, write the file back in place and record `lastSync`.
//
// Sites of the organisation (managed, or ids beginning "org:" or "device:") never take part: they
// are neither written to the file nor taken from it, and tombstones for such ids are ignored both
// ways. A site of the file that the store's checks refuse is skipped with a warning in the report;
// the run goes on. With passwords included, a site's secrets follow its winning copy: the file's
// when the file's copy was saved here, this computer's otherwise (the file fills in what is missing).
//
// Runs are serialised process-wide (the page's "Sync now" and the background task alike): a second
// run waits for the first to end. The passphrase (credential-store key "site-sync") is never logged
// and never part of an error, the settings or the file's plaintext.
// Errors: "site sync is not set up" and "enter the sync passphrase first" (Invalid); a file that
// does not open with the passphrase is Auth "the site list could not be opened: wrong passphrase or
// damaged file" and changes nothing here; the rest as the connector, backend and store report them.
// Threads: coroutines on the runtime; the key derivations run on the blocking pool.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/async/task.hpp"
#include "core/fs/remote_fs.hpp"
#include "core/json/json.hpp"
#include "core/store/profile.hpp"

namespace zav {
class Store;
class Secrets;
}  // namespace zav

namespace zav::desktop {

struct AppState;

struct SiteSyncReport {
  std::uint64_t added_or_updated = 0;  // sites saved here from the file
  std::uint64_t removed = 0;           // sites deleted here
  std::uint64_t total = 0;             // sites in the file as written
  std::vector<std::string> warnings;   // sites of the file that were skipped, and why
  bool operator==(const SiteSyncReport&) const = default;
};

// What a run needs: the store, the secrets and a way to reach the site holding the file.
struct SiteSyncParts {
  std::shared_ptr<Store> store;
  std::shared_ptr<Secrets> secrets;
  std::function<Task<Result<RemoteFsPtr>>(std::string site_id)> connect;
};

// The application's parts: its store, secrets and connector.
SiteSyncParts site_sync_parts(const AppState& state);

Task<Result<SiteSyncReport>> run_site_sync(SiteSyncParts parts);

// Whether a site takes part in the site list (not the organisation's).
bool syncs_site(const Profile& site);
bool syncs_site_id(std::string_view id);

}  // namespace zav::desktop

template <>
struct zav::json::Record<zav::desktop::SiteSyncReport> {
  static constexpr std::string_view name = "SiteSyncReport";
  static auto fields() {
    using R = zav::desktop::SiteSyncReport;
    return std::tuple{field("added_or_updated", &R::added_or_updated), field("removed", &R::removed),
                      field("total", &R::total), field("warnings", &R::warnings)};
  }
};
