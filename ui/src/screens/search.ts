// The search dialog's rules, apart from its screen: the size and age fields, the list of folders not
// to look inside, the status texts, a result's folder, and the handling of "search" events (which may
// arrive before search_start has answered the id).
import type { SearchEvent } from "../generated/commands";
import type { Side } from "../store/appStore";
import type { EntryView } from "../store/backend";

export const SIZE_UNITS: [string, number][] = [
  ["KB", 1024],
  ["MB", 1024 ** 2],
  ["GB", 1024 ** 3],
];

export const CHANGED_CHOICES: [string, number | null][] = [
  ["Any time", null],
  ["Last 24 hours", 86400],
  ["Last 7 days", 7 * 86400],
  ["Last 30 days", 30 * 86400],
  ["Last year", 365 * 86400],
];

// What a size field keeps of what is typed: digits and ".".
export const sizeInput = (text: string) => text.replace(/[^0-9.]/g, "");

// The field's number times the unit, rounded; null for an empty field.
export function sizeBytes(text: string, unit: string): number | null {
  const t = text.trim();
  if (t === "") return null;
  const factor = SIZE_UNITS.find(([name]) => name === unit)?.[1] ?? 1;
  const n = Number(t);
  return Number.isFinite(n) ? Math.round(n * factor) : null;
}

// The earliest modification time for a CHANGED_CHOICES label, in whole Unix seconds.
export function modifiedAfter(label: string, nowMs: number): number | null {
  const back = CHANGED_CHOICES.find(([l]) => l === label)?.[1] ?? null;
  return back === null ? null : Math.floor(nowMs / 1000) - back;
}

// A comma-separated list: each part trimmed, empty parts dropped.
export const splitList = (text: string) =>
  text
    .split(",")
    .map((p) => p.trim())
    .filter((p) => p !== "");

// The folder that holds an entry: itself for a folder, else its path without the last segment.
export function resultFolder(entry: Pick<EntryView, "kind" | "path">, side: Side): string {
  if (entry.kind === "dir") return entry.path;
  const cut = side === "remote" ? entry.path.lastIndexOf("/") : Math.max(entry.path.lastIndexOf("/"), entry.path.lastIndexOf("\\"));
  const parent = cut < 0 ? "" : entry.path.slice(0, cut);
  return parent === "" ? "/" : parent;
}

export interface SearchView {
  results: EntryView[];
  status: string | null;
  running: boolean;
}

// One event of the search the dialog runs; events of other searches leave the view as it is.
export function applySearchEvent(view: SearchView, event: SearchEvent, id: string): SearchView {
  if (event.id !== id) return view;
  if (event.type === "batch") {
    const n = event.folders_scanned;
    return {
      ...view,
      results: event.found.length > 0 ? [...view.results, ...event.found] : view.results,
      status: `Looked in ${n} folder${n === 1 ? "" : "s"}… ${event.current}`,
    };
  }
  let status: string;
  if (event.error !== null) status = `Search failed: ${event.error}`;
  else if (event.cancelled) status = "Stopped.";
  else status = "Done." + (event.errors.length > 0 ? ` ${event.errors.length} folder(s) could not be read.` : "");
  return { ...view, status, running: false };
}

// The footer's status line.
export const statusLine = (found: number, status: string | null) => `${found} found${status ? ` · ${status}` : ""}`;
