/*
 * Carries one site-list run from the sealed file to the store and back. run_site_sync takes the
 * process-wide lock, reads the settings and passphrase, connects, and hands the open connection to
 * sync_through, which decrypts, merges, applies, adds the secrets, seals and writes. The store is
 * changed before the file is written, so an error while sealing or writing comes after the merged
 * sites were saved here. The connection is closed before the outcome is looked at, and lastSync is
 * recorded only after a successful run.
 */
#include "desktop/sitesync/site_sync.hpp"

#include <set>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>

#include "core/async/blocking.hpp"
#include "core/async/mutex.hpp"
#include "core/connector/connector.hpp"
#include "core/log/logger.hpp"
#include "core/paths.hpp"
#include "core/secrets/secret_store.hpp"
#include "core/secrets/secrets.hpp"
#include "core/sitelist/site_list_file.hpp"
#include "core/sitelist/site_list_merge.hpp"
#include "core/sitelist/site_list_remote.hpp"
#include "core/store/store.hpp"
#include "desktop/app_state.hpp"

namespace zav::desktop {
namespace {

constexpr std::string_view kLogTarget = "zav_courier_lib::sitesync";

// One run at a time in this process.
AsyncMutex& run_lock() {
  // A function-local static is built once, on the first call, so every run locks the same mutex.
  static AsyncMutex lock;
  return lock;
}

Task<Result<AsyncMutex::Guard>> lock_runs() {
  // as_tuple makes the wait answer with an error code and a guard instead of throwing; the guard
  // is used only when the code is clear.
  auto locked = co_await run_lock().lock(asio::as_tuple(asio::use_awaitable));
  if (std::get<0>(locked)) co_return fail(CoreError::cancelled());
  co_return std::move(std::get<1>(locked));
}

// merge_secrets gets the site id back from such a key as the text after the first colon, so the
// three key helpers must keep that shape.
std::vector<std::string> secret_keys(std::string_view id) {
  return {profile_secret_key(id), jump_secret_key(id), proxy_secret_key(id)};
}

// The file's content without the organisation's sites and their tombstones.
Bundle own_part(Bundle remote) {
  // A profile is judged by its managed flag and its id, a tombstone by its id alone, since the id
  // is all it says about the site.
  std::erase_if(remote.profiles, [](const SyncedProfile& s) { return !syncs_site(s.profile); });
  std::erase_if(remote.deleted, [](const auto& t) { return !syncs_site_id(t.first); });
  return remote;
}

Task<Result<Bundle>> open_file(std::optional<Bytes> bytes, std::string passphrase) {
  // No bytes count as an empty list, so the run goes on and writes a file from this computer's
  // sites.
  if (!bytes) co_return Bundle{};
  // The lambda borrows the coroutine's own parameters; they stay valid because the coroutine is
  // suspended here until the blocking work has answered.
  auto work = [&] { return decrypt_site_list(*bytes, passphrase); };
  auto opened = co_await run_blocking(std::move(work));
  if (!opened && opened.error().is(CoreError::Kind::Auth))
    co_return fail(CoreError::auth("the site list could not be opened: wrong passphrase or damaged file"));
  co_return opened;
}

// The bundle is borrowed across the await, so the caller must keep it alive and unchanged until
// the task has finished.
Task<Result<Bytes>> seal_file(const Bundle& bundle, std::string passphrase) {
  auto work = [&] { return encrypt_site_list(bundle, passphrase); };
  co_return co_await run_blocking(std::move(work));
}

// What apply_merge did, for two readers: the counts and warnings end up in the report, and
// from_file tells merge_secrets whose secrets to prefer.
struct Applied {
  std::uint64_t saved = 0, removed = 0;
  std::set<std::string, std::less<>> from_file;  // ids whose file copy was saved here
  std::vector<std::string> warnings;
};

Task<Result<Applied>> apply_merge(SiteSyncParts& parts, const SiteListMerge& merge,
                                  const std::string& holder) {
  Applied out;
  for (const SyncedProfile& s : merge.upserts) {
    // The row is saved with the time of the winning copy, not the present one; otherwise it would
    // look newer than the same site elsewhere at the next merge.
    auto saved = parts.store->save_profile(s.profile, s.updated_at);
    if (!saved && saved.error().is(CoreError::Kind::Invalid)) {
      std::string warning =
          fmt::format("site \"{}\" was skipped: {}", s.profile.name, saved.error().message());
      ZAV_LOG_WARN(kLogTarget, "site sync: {}", warning);
      out.warnings.push_back(std::move(warning));
      continue;
    }
    // Only an Invalid refusal skips a site. Any other store error ends the run here, and the sites
    // saved before it stay saved.
    ZAV_CO_TRY_VOID(saved);
    out.from_file.insert(s.profile.id);
    ++out.saved;
  }
  for (const Tombstone& t : merge.deletions) {
    // This computer keeps the site that holds the file, and writes no tombstone for it.
    if (t.id == holder) continue;
    // The credential store is touched only for a site that is found here; the deletion with its
    // time goes to the store in either case.
    if (parts.store->get_profile(t.id)) {
      for (std::string& key : secret_keys(t.id)) {
        // forget must come before the next line, which moves the key away.
        parts.secrets->forget(key);
        auto removed = co_await parts.secrets->remove_async(std::move(key));
        (void)removed;  // a secret left behind costs nothing: nothing names it any more
      }
    }
    ZAV_CO_TRY_VOID(parts.store->delete_profile_at(t.id, t.deleted_at));
    ++out.removed;
  }
  co_return out;
}

// The secrets the new file carries; what the file alone knows fills in this computer's store, and
// a site whose file copy won takes the file's secrets.
Task<Result<SiteSecrets>> merge_secrets(SiteSyncParts& parts, const Bundle& merged,
                                        std::optional<SiteSecrets> from_file, const Applied& applied,
                                        const std::set<std::string, std::less<>>& organisation_ids) {
  // A file without secrets starts from an empty map, which the loop then fills from this computer.
  SiteSecrets map = from_file.value_or(SiteSecrets{});
  std::set<std::string, std::less<>> ids;
  for (const SyncedProfile& s : merged.profiles) {
    ids.insert(s.profile.id);
    // Another computer's own site of an id managed here: its secrets pass through untouched, and the
    // organisation's credentials never go out.
    if (organisation_ids.contains(s.profile.id)) continue;
    // Example: the file holds "a" and this computer "b". If the file's copy was saved here, "a" is
    // stored locally; if not, "b" replaces "a" in the map. With no local secret "a" is stored here
    // whoever won, and with none in the file "b" is added to it.
    const bool file_won = applied.from_file.contains(s.profile.id);
    for (std::string& key : secret_keys(s.profile.id)) {
      ZAV_CO_TRY(std::optional<std::string> local, co_await parts.secrets->stored_async(key));
      auto in_file = map.find(key);
      const bool file_has = in_file != map.end();
      if (file_has && (file_won || !local)) {
        // An empty optional is unequal to every string, so a missing secret is written and an
        // identical one is not written again.
        if (local != in_file->second) {
          ZAV_CO_TRY_VOID(co_await parts.secrets->set_async(key, in_file->second));
          parts.secrets->forget(key);
        }
      } else if (local) {
        map.insert_or_assign(std::move(key), std::move(*local));
      }
    }
  }
  // Secrets of sites no longer in the merged list leave the file. The id starts after the first
  // colon because ids may hold colons themselves. Sites managed here were added to ids before
  // being passed over, so their entries survive.
  std::erase_if(map, [&ids](const auto& entry) {
    auto colon = entry.first.find(':');
    return colon == std::string::npos || !ids.contains(std::string_view(entry.first).substr(colon + 1));
  });
  co_return map;
}

// Steps on the connected site; the caller closes the connection whatever they answer.
Task<Result<SiteSyncReport>> sync_through(SiteSyncParts& parts, RemoteFs& fs, const SiteSyncConfig& config,
                                          std::string passphrase) {
  ZAV_CO_TRY(std::optional<Bytes> bytes, co_await read_site_list_bytes(fs, config.path));
  ZAV_CO_TRY(Bundle remote, co_await open_file(std::move(bytes), passphrase));
  // Taken out before the merge and used again only when passwords are included.
  std::optional<SiteSecrets> remote_secrets = std::move(remote.secrets);
  remote = own_part(std::move(remote));

  ZAV_CO_TRY(auto rows, parts.store->list_profiles_with_times());
  std::vector<SyncedProfile> local;
  std::set<std::string, std::less<>> organisation_ids;  // managed here: never replaced from the file
  for (auto& [site, at] : rows) {
    if (syncs_site(site))
      local.push_back({std::move(site), at});
    else
      organisation_ids.insert(site.id);
  }
  ZAV_CO_TRY(std::vector<Tombstone> tombstones, parts.store->list_tombstones());
  std::erase_if(tombstones, [](const Tombstone& t) { return !syncs_site_id(t.id); });

  SiteListMerge merge = merge_site_lists(local, tombstones, remote, unix_now());
  // Only the saves on this computer are filtered; the bundle that goes into the file is left as
  // merged.
  std::erase_if(merge.upserts,
                [&](const SyncedProfile& s) { return organisation_ids.contains(s.profile.id); });
  // This must precede merge_secrets, which needs to know which file copies were really saved: a
  // site the store refused keeps this computer's secrets.
  ZAV_CO_TRY(Applied applied, co_await apply_merge(parts, merge, config.profileId));
  if (config.includePasswords) {
    ZAV_CO_TRY(merge.bundle.secrets, co_await merge_secrets(parts, merge.bundle, std::move(remote_secrets),
                                                            applied, organisation_ids));
  }
  ZAV_CO_TRY(Bytes sealed, co_await seal_file(merge.bundle, passphrase));
  ZAV_CO_TRY_VOID(co_await write_site_list_bytes(fs, config.path, std::move(sealed)));
  co_return SiteSyncReport{applied.saved, applied.removed, merge.bundle.profiles.size(),
                           std::move(applied.warnings)};
}

}  // namespace

// Example: "org:7" and "device:3" stay out, "7" takes part. The comparison is case-sensitive.
bool syncs_site_id(std::string_view id) {
  return !id.starts_with("org:") && !id.starts_with("device:");
}
bool syncs_site(const Profile& site) {
  return !site.managed && syncs_site_id(site.id);
}

SiteSyncParts site_sync_parts(const AppState& state) {
  std::shared_ptr<Connector> connector = state.connector;
  // The lambda holds its own share of the connector, so the returned parts can outlive the state
  // reference.
  return {state.store, state.secrets, [connector](std::string id) -> Task<Result<RemoteFsPtr>> {
            return connector->connect(std::move(id));
          }};
}

Task<Result<SiteSyncReport>> run_site_sync(SiteSyncParts parts) {
  // The guard lives until the coroutine ends, so lastSync is also written under the lock. The
  // settings are loaded after it, so a run that had to wait sees them as they are when its turn
  // comes.
  ZAV_CO_TRY(AsyncMutex::Guard held, co_await lock_runs());
  ZAV_CO_TRY(Settings settings, parts.store->load_settings());
  if (!settings.siteSync) co_return fail(CoreError::invalid("site sync is not set up"));
  // A copy, because the run needs the configuration it started with when it compares it with the
  // current one at the end.
  const SiteSyncConfig config = *settings.siteSync;
  ZAV_CO_TRY(std::optional<std::string> passphrase,
             co_await parts.secrets->stored_async(std::string(kSiteSyncKey)));
  if (!passphrase) co_return fail(CoreError::invalid("enter the sync passphrase first"));

  auto connecting = parts.connect(config.profileId);
  ZAV_CO_TRY(RemoteFsPtr fs, co_await std::move(connecting));
  // The outcome is kept rather than returned at once, so that a failed run also reaches the close
  // below.
  auto outcome = co_await sync_through(parts, *fs, config, std::move(*passphrase));
  auto closed = co_await fs->close();
  (void)closed;  // the run's outcome stands either way
  ZAV_CO_TRY(SiteSyncReport report, std::move(outcome));

  // Only lastSync changes, on the settings as they are now: a save made meanwhile stays, and a
  // configuration changed or turned off meanwhile is left as the user set it.
  const std::int64_t now = unix_now();
  // Example: if the user picks another path during the run, the paths differ and lastSync keeps
  // its value; the update itself still succeeds.
  auto mark = [&config, now](Settings& s) -> Status {
    if (s.siteSync && s.siteSync->profileId == config.profileId && s.siteSync->path == config.path)
      s.siteSync->lastSync = now;
    return {};
  };
  ZAV_CO_TRY_VOID(parts.store->update_settings(mark));
  ZAV_LOG_INFO(kLogTarget, "site sync: {} changed here, {} removed, {} sites in all", report.added_or_updated,
               report.removed, report.total);
  co_return report;
}

}  // namespace zav::desktop
