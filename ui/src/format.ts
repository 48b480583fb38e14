// The page's words for values: sizes, speeds, durations, dates, job states, entry kinds, site roles,
// and the path helpers of the file panes (joining, crumbs, the name filter, sorting). Every screen
// uses these, so one value reads the same everywhere. Numbers and dates follow the user's locale and
// time zone unless a caller (a test) names them.
import type { JobState } from "./generated/commands";
import { collator, nameOrder } from "./nameOrder";

const UNITS = ["KB", "MB", "GB", "TB", "PB"];

// Formatters are made once for each set of options: making one costs about 40 (numbers) to 160
// (dates) microseconds in the web view, and a file pane formats every row it draws.
const formatters = new Map<string, Intl.NumberFormat | Intl.DateTimeFormat>();
function numberFormat(locale: string | undefined, digits: number): Intl.NumberFormat {
  const key = `n ${locale ?? ""} ${digits}`;
  let f = formatters.get(key) as Intl.NumberFormat | undefined;
  if (!f) formatters.set(key, (f = new Intl.NumberFormat(locale, { maximumFractionDigits: digits })));
  return f;
}
function dateFormat(kind: "date" | "dateTime", zone: ZoneOptions): Intl.DateTimeFormat {
  const key = `${kind} ${zone.locale ?? ""} ${zone.timeZone ?? ""}`;
  let f = formatters.get(key) as Intl.DateTimeFormat | undefined;
  if (!f) {
    const fields: Intl.DateTimeFormatOptions =
      kind === "dateTime"
        ? { year: "numeric", month: "short", day: "2-digit", hour: "2-digit", minute: "2-digit" }
        : { year: "numeric", month: "short", day: "numeric" };
    formatters.set(key, (f = new Intl.DateTimeFormat(zone.locale, { ...fields, timeZone: zone.timeZone })));
  }
  return f;
}

// "1023 B", "1.5 KB", "10 MB"; "" for a missing or non-finite value.
export function sizeText(bytes: number | null | undefined, locale?: string): string {
  if (bytes == null || !Number.isFinite(bytes)) return "";
  if (bytes < 1024) return `${bytes} B`;
  let value = bytes / 1024;
  let unit = 0;
  while (value >= 1024 && unit < UNITS.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const digits = value < 10 ? 1 : 0;
  const number = numberFormat(locale, digits).format(value);
  return `${number} ${UNITS[unit]}`;
}

// "1.5 MB/s"; "" when missing or not above 0.
export function speedText(bytesPerSecond: number | null | undefined, locale?: string): string {
  if (bytesPerSecond == null || !(bytesPerSecond > 0)) return "";
  return `${sizeText(Math.round(bytesPerSecond), locale)}/s`;
}

const two = (n: number) => String(n).padStart(2, "0");

// "1h 02m", "1m 05s", "7s"; "" when not finite or negative.
export function durationText(seconds: number | null | undefined): string {
  if (seconds == null || !Number.isFinite(seconds) || seconds < 0) return "";
  const whole = Math.round(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  if (h > 0) return `${h}h ${two(m)}m`;
  if (m > 0) return `${m}m ${two(s)}s`;
  return `${s}s`;
}

// The time a transfer still needs at its speed; "" without a total, below 1 byte/s, or when done.
export function timeLeft(done: number, total: number | null | undefined, speed: number | null | undefined): string {
  if (total == null || speed == null || !(speed >= 1) || done >= total) return "";
  return durationText((total - done) / speed);
}

export interface ZoneOptions {
  locale?: string;
  timeZone?: string;
}

// "Mar 05, 2026, 09:07 AM" in an English locale; "" for 0 or missing.
export function dateTimeText(unixSeconds: number | null | undefined, zone: ZoneOptions = {}): string {
  if (!unixSeconds) return "";
  return dateFormat("dateTime", zone).format(unixSeconds * 1000);
}

// "Mar 5, 2026" in an English locale; "" for 0 or missing.
export function shortDateText(unixSeconds: number | null | undefined, zone: ZoneOptions = {}): string {
  if (!unixSeconds) return "";
  return dateFormat("date", zone).format(unixSeconds * 1000);
}

const STATE_LABELS: Record<JobState, string> = {
  queued: "Queued",
  preparing: "Preparing",
  active: "Transferring",
  paused: "Paused",
  retry_wait: "Waiting to retry",
  verifying: "Verifying",
  completed: "Completed",
  failed: "Failed",
  cancelled: "Cancelled",
  conflict: "Needs decision",
};

export function jobStateLabel(state: JobState): string {
  return STATE_LABELS[state] ?? state;
}

export type JobStateIcon = "plus" | "refresh" | "up" | "pause" | "retry" | "check" | "warning" | "x";

const STATE_ICONS: Record<JobState, JobStateIcon> = {
  queued: "plus",
  preparing: "refresh",
  active: "up",
  paused: "pause",
  retry_wait: "retry",
  verifying: "check",
  completed: "check",
  failed: "warning",
  cancelled: "x",
  conflict: "warning",
};

export function jobStateIcon(state: JobState): JobStateIcon {
  return STATE_ICONS[state] ?? "warning";
}

// What the panes need of a directory entry.
export interface EntryLike {
  name: string;
  kind: string; // "file", "dir", "symlink", "other"
  size?: number | null;
  modified?: number | null;
}

// The extension after the last dot, when that dot is not the name's first character; "" otherwise.
function extensionOf(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot > 0 ? name.slice(dot + 1) : "";
}

// "Folder", "Link", "Special", "TXT file", "File".
export function kindLabel(entry: EntryLike): string {
  if (entry.kind === "dir") return "Folder";
  if (entry.kind === "symlink") return "Link";
  if (entry.kind === "other") return "Special";
  const ext = extensionOf(entry.name);
  return ext ? `${ext.toUpperCase()} file` : "File";
}

// The role of a managed site: a device site's notes ("Your computer" when none), else a department site.
export function siteRole(profile: { protocol: string; notes?: string | null }): string {
  if (profile.protocol === "device") return profile.notes ? profile.notes : "Your computer";
  return "Department site";
}

function joinWith(folder: string, name: string, separator: string): string {
  return folder.endsWith(separator) ? folder + name : folder + separator + name;
}

export function joinRemotePath(folder: string, name: string): string {
  return joinWith(folder, name, "/");
}

// The folder's own separator: a backslash when it has one and no "/".
export function localSeparator(folder: string): string {
  return folder.includes("\\") && !folder.includes("/") ? "\\" : "/";
}

export function joinLocalPath(folder: string, name: string): string {
  return joinWith(folder, name, localSeparator(folder));
}

export interface Crumb {
  name: string;
  path: string;
}

// The path bar's parts: "/" then one per segment for slash paths; per backslash segment for a
// drive path ("C:\", "C:\Users", ...).
export function pathCrumbs(path: string, remote: boolean): Crumb[] {
  if (!remote && /^[A-Za-z]:\\/.test(path)) {
    const crumbs: Crumb[] = [];
    for (const segment of path.split("\\").filter((s) => s !== "")) {
      const previous = crumbs.at(-1);
      const at = previous ? joinWith(previous.path, segment, "\\") : `${segment}\\`;
      crumbs.push({ name: segment, path: at });
    }
    return crumbs;
  }
  const crumbs: Crumb[] = [{ name: "/", path: "/" }];
  let at = "";
  for (const segment of path.split("/").filter((s) => s !== "")) {
    at += `/${segment}`;
    crumbs.push({ name: segment, path: at });
  }
  return crumbs;
}

function globToRegExp(pattern: string): RegExp {
  let source = "";
  for (const ch of pattern) {
    if (ch === "*") source += "[\\s\\S]*";
    else if (ch === "?") source += "[\\s\\S]";
    else source += ch.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&");
  }
  return new RegExp(`^${source}$`, "iu");
}

// The filter box: "*" and "?" make a whole-name match; otherwise the name contains the pattern.
// Case is ignored; an empty pattern matches everything.
export function nameMatches(name: string, pattern: string): boolean {
  return nameFilter(pattern)(name);
}

// The same test made once for a pattern, for a whole listing.
export function nameFilter(pattern: string): (name: string) => boolean {
  const p = pattern.trim().toLowerCase();
  if (p === "") return () => true;
  if (p.includes("*") || p.includes("?")) {
    const glob = globToRegExp(p);
    return (name) => glob.test(name);
  }
  return (name) => name.toLowerCase().includes(p);
}

export type SortColumn = "name" | "size" | "kind" | "modified";

// Sorts a folder's entries (a new array): folders first unless asked otherwise, then by the column,
// then by name; descending reverses the column and the name but never puts files before folders.
// Names the collator finds equal go in code-unit order (nameOrder). The name order is worked out
// once per entries array, so sorting the same listing by another column or the other way round
// costs no name comparisons.
export function sortEntries<E extends EntryLike>(
  entries: readonly E[],
  column: SortColumn,
  ascending: boolean,
  foldersFirst = true,
): E[] {
  const { sorted, rank } = nameOrder(entries);
  const folderFirst = (list: E[]) =>
    foldersFirst ? [...list.filter((e) => e.kind === "dir"), ...list.filter((e) => e.kind !== "dir")] : [...list];
  if (column === "name") return folderFirst(ascending ? sorted : [...sorted].reverse());
  const kindRanks = new Map<string, number>();
  const kindKey = (e: E) => (e.kind === "dir" ? "" : extensionOf(e.name).toLowerCase());
  if (column === "kind") {
    const kinds = [...new Set(entries.map(kindKey))].sort((a, b) => collator.compare(a, b));
    kinds.forEach((k, i) => kindRanks.set(k, i > 0 && collator.compare(kinds[i - 1], k) === 0 ? kindRanks.get(kinds[i - 1])! : i));
  }
  const value = (e: E) =>
    column === "size" ? (e.size ?? 0) : column === "modified" ? (e.modified ?? 0) : kindRanks.get(kindKey(e))!;
  const rows = entries.map((e) => ({ e, dir: e.kind === "dir" ? 1 : 0, value: value(e), name: rank.get(e)! }));
  const direction = ascending ? 1 : -1;
  rows.sort((a, b) => {
    if (foldersFirst && a.dir !== b.dir) return b.dir - a.dir;
    return direction * (a.value - b.value || a.name - b.name);
  });
  return rows.map((r) => r.e);
}

// The first `count` entries that `sortEntries` would give, of those `keep` lets through, and how many
// it lets through: one pass with about one name comparison per entry, where the whole sort of a
// large folder needs many. A pane draws these first and the whole order once it is worked out.
export function firstEntries<E extends EntryLike>(
  entries: readonly E[],
  column: SortColumn,
  ascending: boolean,
  keep: (e: E) => boolean,
  count: number,
): { first: E[]; matched: number } {
  const direction = ascending ? 1 : -1;
  const index = new Map<E, number>();
  const kindKey = (e: E) => (e.kind === "dir" ? "" : extensionOf(e.name).toLowerCase());
  const value = (e: E) => (column === "size" ? (e.size ?? 0) : column === "modified" ? (e.modified ?? 0) : 0);
  // The name order of sortEntries: the collator, then code units, then the listed order.
  const byName = (a: E, b: E) => collator.compare(a.name, b.name) || (a.name < b.name ? -1 : a.name > b.name ? 1 : index.get(a)! - index.get(b)!);
  const before = (a: E, b: E) => {
    const dirs = Number(b.kind === "dir") - Number(a.kind === "dir");
    if (dirs !== 0) return dirs;
    const by = column === "kind" ? collator.compare(kindKey(a), kindKey(b)) : value(a) - value(b);
    return direction * (by || byName(a, b));
  };
  const first: E[] = [];
  let matched = 0;
  entries.forEach((e, i) => {
    if (!keep(e)) return;
    matched += 1;
    index.set(e, i);
    if (first.length === count && before(e, first[count - 1]) >= 0) return;
    let lo = 0;
    let hi = first.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (before(first[mid], e) <= 0) lo = mid + 1;
      else hi = mid;
    }
    first.splice(lo, 0, e);
    if (first.length > count) first.pop();
  });
  return { first, matched };
}

