// The editor window's rules apart from its components: tab keys and the taking of targets, the
// window title, the unsaved-changes question, the live page address of a remote file, and the rows
// of the review before a save (the line comparison with 3 lines of context).
import { lineDiff } from "../screens/assistantLoop";

// One file for the editor window, as the main window queued it (the back end keeps it unread).
export interface EditorTarget {
  side: "local" | "remote";
  sessionId: string | null;
  path: string;
  name: string;
  location: string;
  tabId: string;
  webUrl: string | null;
  webRoot: string | null;
}

export const PRODUCT_EDITOR = "ZAV Courier Editor";

export const tabKey = (t: Pick<EditorTarget, "side" | "sessionId" | "path">) => `${t.side}:${t.sessionId ?? ""}:${t.path}`;

// Appends the targets not open yet, in order; the last of the batch becomes the selected key (also
// when it was open already). An empty batch changes nothing.
export function takeTargets(open: EditorTarget[], batch: EditorTarget[]): { tabs: EditorTarget[]; selected: string | null } {
  const tabs = [...open];
  const keys = new Set(tabs.map(tabKey));
  for (const t of batch) {
    if (keys.has(tabKey(t))) continue;
    keys.add(tabKey(t));
    tabs.push(t);
  }
  return { tabs, selected: batch.length ? tabKey(batch[batch.length - 1]) : null };
}

// The selected tab's key: the chosen one when it is open, else the last tab's.
export function selectedKey(keys: string[], chosen: string | null): string | null {
  if (chosen !== null && keys.includes(chosen)) return chosen;
  return keys.length ? keys[keys.length - 1] : null;
}

// Ctrl+Tab (and with Shift) cycling; with one tab or none nothing changes.
export function cycleTab(keys: string[], selected: string | null, back: boolean): string | null {
  if (keys.length < 2) return selected;
  const at = Math.max(0, keys.indexOf(selected ?? ""));
  return keys[(at + (back ? keys.length - 1 : 1)) % keys.length];
}

// After closing a tab: the one now standing at its position, or the last one, when it was selected.
export function selectAfterClose(keys: string[], closed: string, selected: string | null): string | null {
  const at = keys.indexOf(closed);
  const left = keys.filter((k) => k !== closed);
  if (selected !== closed) return selected;
  if (!left.length) return null;
  return left[Math.min(at, left.length - 1)];
}

export function windowTitle(name: string | null, unsaved: boolean): string {
  return name === null ? PRODUCT_EDITOR : `${name}${unsaved ? " •" : ""} – ${PRODUCT_EDITOR}`;
}

// The question before closing with unsaved files; null when nothing is unsaved.
export function unsavedQuestion(names: string[]): string | null {
  if (!names.length) return null;
  if (names.length === 1) return `${names[0]} has unsaved changes. Close without saving?`;
  return `${names.length} files have unsaved changes:\n${names.join(", ")}\n\nClose without saving them?`;
}

export function isHtmlPage(name: string): boolean {
  return /\.(htm|html|xhtml|shtml|svg)$/i.test(name);
}

const trimSlashes = (s: string) => s.replace(/\/+$/, "");

// The address where the site's web server shows a remote file, or null.
export function liveAddress(t: Pick<EditorTarget, "side" | "path" | "webUrl" | "webRoot">): string | null {
  if (t.side !== "remote" || !t.webUrl) return null;
  const url = trimSlashes(t.webUrl.trim());
  if (!/^https?:\/\//i.test(url)) return null;
  const root = trimSlashes((t.webRoot ?? "").trim() || "/");
  let rest = t.path;
  if (root) {
    if (t.path !== root && !t.path.startsWith(`${root}/`)) return null;
    rest = t.path.slice(root.length);
  }
  const segments = rest.replace(/^\/+/, "").split("/").map(encodeURIComponent);
  return `${url}/${segments.join("/")}`;
}

// The base address a browser preview resolves relative links against: the live address up to and
// including its last "/".
export function previewBase(live: string | null): string | null {
  return live === null ? null : live.slice(0, live.lastIndexOf("/") + 1);
}

export const REVIEW_ROWS = 5000;

export interface Review {
  added: number;
  deleted: number;
  lines: string[]; // as shown, prefixes included; empty when no line changed
  more: number; // rows past the first REVIEW_ROWS
}

export function reviewOf(loaded: string, reviewed: string): Review {
  const rows = lineDiff(loaded, reviewed, 3);
  const prefix = { add: "+ ", del: "- ", same: "  ", gap: "⋯ " };
  return {
    added: rows.filter((r) => r.kind === "add").length,
    deleted: rows.filter((r) => r.kind === "del").length,
    lines: rows.slice(0, REVIEW_ROWS).map((r) => prefix[r.kind] + r.text),
    more: Math.max(0, rows.length - REVIEW_ROWS),
  };
}

export function utf8Length(text: string): number {
  let n = 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    if (c < 0x80) n += 1;
    else if (c < 0x800) n += 2;
    else if (c >= 0xd800 && c <= 0xdbff && i + 1 < text.length) {
      n += 4;
      i++;
    } else n += 3;
  }
  return n;
}
