// What dropping dragged entries would do: transfer them to another pane, move them into a folder of
// their own pane, or nothing (with a reason to show). Paths are compared normalised: one trailing
// separator dropped (not from "/" or a drive root), a drive path in lower case; a local path's
// separator is a backslash when it has one and no "/", a remote path's always "/".
import type { Side } from "../store/appStore";
import type { EntryView } from "../store/backend";
import { whatText } from "./fileActions";

export interface DragSource {
  tabId: string;
  side: Side;
  entries: EntryView[];
  // Whether the dragged side shows a site (then its paths are remote paths).
  remote: boolean;
}
export interface DropTarget {
  tabId: string;
  side: Side;
  folder: string;
  connected: boolean;
  onFolder: boolean;
}
export type Decision =
  | { type: "none"; reason?: string }
  | { type: "transfer"; folder: string; to: DropTarget; entries: EntryView[] }
  | { type: "move"; folder: string; entries: EntryView[] };

const DRIVE = /^[A-Za-z]:/;
const separatorOf = (path: string, remote: boolean) => (!remote && path.includes("\\") && !path.includes("/") ? "\\" : "/");

export function normalisePath(path: string, remote: boolean): string {
  const sep = separatorOf(path, remote);
  let p = path;
  const root = p === "/" || /^[A-Za-z]:\\$/.test(p);
  if (!root && p.length > 1 && p.endsWith(sep)) p = p.slice(0, -1);
  return !remote && DRIVE.test(p) ? p.toLowerCase() : p;
}

export function parentPath(path: string, remote: boolean): string {
  const sep = separatorOf(path, remote);
  const p = normalisePath(path, remote);
  const at = p.lastIndexOf(sep);
  if (at < 0) return p;
  if (at === 0) return sep;
  const parent = p.slice(0, at);
  return /^[A-Za-z]:$/.test(parent) ? `${parent}\\` : parent;
}

export function decideDrop(source: DragSource | null, target: DropTarget | null): Decision {
  if (!source || source.entries.length === 0 || !target) return { type: "none" };
  if (!target.connected) return { type: "none", reason: "Connect to a server first." };
  if (target.tabId !== source.tabId || target.side !== source.side)
    return { type: "transfer", folder: target.folder, to: target, entries: source.entries };
  if (!target.onFolder) return { type: "none" };
  const folder = normalisePath(target.folder, source.remote);
  const sep = separatorOf(target.folder, source.remote);
  const entries = source.entries.filter((e) => {
    const path = normalisePath(e.path, source.remote);
    const insideItself = folder === path || folder.startsWith(path.endsWith(sep) ? path : path + sep);
    return !insideItself && parentPath(e.path, source.remote) !== folder;
  });
  return entries.length === 0 ? { type: "none" } : { type: "move", folder: target.folder, entries };
}

// The last segment of a folder (trailing separators removed), or the whole path when it has none.
export function folderName(folder: string): string {
  const trimmed = folder.replace(/[\\/]+$/, "");
  const last = trimmed.split(/[\\/]/).at(-1);
  return last ? last : folder;
}

// The ghost's two lines: what is dragged and what a release would do.
export function ghostText(source: DragSource, decision: Decision): { title: string; action: string } {
  const names = source.entries.map((e) => e.name);
  const title = names.length === 1 ? names[0] : `${names.length} items`;
  const what = whatText(names);
  if (decision.type === "transfer")
    return { title, action: `${source.side === "local" ? "Upload" : "Download"} ${what} to ${folderName(decision.folder)}` };
  if (decision.type === "move") return { title, action: `Move ${whatText(decision.entries.map((e) => e.name))} into ${folderName(decision.folder)}` };
  return { title, action: decision.reason ?? "" };
}
