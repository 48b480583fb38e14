// The rules of the site-list section of the Settings dialog, apart from its component: the value
// that turning it on makes, when "Sync now" may be pressed, and the texts it shows.
import type { SiteSyncConfig, SiteSyncReport } from "../api";
import { dateTimeText, type ZoneOptions } from "../format";

export const DEFAULT_SITE_LIST_PATH = "/zav-courier-sites.dat";

// Turning the feature on: the first saved site (none: an empty id) and the default path.
export function siteSyncTurnedOn(firstSiteId: string | undefined): SiteSyncConfig {
  return { profileId: firstSiteId ?? "", path: DEFAULT_SITE_LIST_PATH, includePasswords: false, lastSync: null };
}

export function canSyncNow(value: SiteSyncConfig, busy: boolean, hasPassphrase: boolean, typed: string): boolean {
  return !busy && value.profileId !== "" && (hasPassphrase || typed !== "");
}

export function lastSyncText(lastSync: number | null, zone: ZoneOptions = {}): string {
  if (!lastSync) return "Not synced yet.";
  return `Last synced ${dateTimeText(lastSync, zone)}. Syncs again every 15 minutes.`;
}

export function syncedText(report: SiteSyncReport): string {
  const done = `Sites synced: ${report.total} in all, ${report.added_or_updated} added or changed here, ${report.removed} removed.`;
  return report.warnings.length === 0 ? done : `${done} ${report.warnings.join(" ")}`;
}
