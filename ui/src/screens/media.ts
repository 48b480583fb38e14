// Which files the preview viewer shows and the address it loads each one from: first the
// "zavmedia" scheme, then once, after a load error, the local media server (its base address asked
// once per page life; a failure lets the next request ask again).
import { call } from "../api";

export type MediaKind = "image" | "video" | "audio";

const KINDS: Record<string, MediaKind> = {};
for (const e of ["jpg", "jpeg", "jfif", "png", "gif", "webp", "avif", "bmp", "ico", "svg"]) KINDS[e] = "image";
for (const e of ["mp4", "m4v", "mov", "webm", "ogv"]) KINDS[e] = "video";
for (const e of ["mp3", "m4a", "aac", "wav", "ogg", "oga", "flac"]) KINDS[e] = "audio";

export interface ViewerItem {
  name: string;
  path: string;
  size: number | null;
  sessionId: string | null; // null: this computer
}

export function mediaKind(name: string): MediaKind | null {
  const dot = name.lastIndexOf(".");
  if (dot < 0) return null;
  return KINDS[name.slice(dot + 1).toLowerCase()] ?? null;
}

export function isPreviewable(entry: { name: string; kind: string }): boolean {
  return entry.kind === "file" && mediaKind(entry.name) !== null;
}

export function mediaKey(item: { sessionId: string | null; path: string }): string {
  return `${item.sessionId ?? ""}|${item.path}`;
}

export function schemeUrl(key: string): string {
  return `zavmedia:///${encodeURIComponent(key)}`;
}

let server: Promise<string> | null = null;

// The media server's address of a key; "" when the server cannot be started.
export async function serverUrl(key: string): Promise<string> {
  server ??= call("media_server").catch((err) => {
    server = null;
    throw err;
  });
  try {
    return `${await server}/${encodeURIComponent(key)}`;
  } catch {
    return "";
  }
}

// The viewer's items of a pane: its shown previewable entries in order, and where `chosen` is.
export function viewerItems(
  shown: { name: string; path: string; kind: string; size?: number | null }[],
  chosen: string,
  sessionId: string | null,
): { items: ViewerItem[]; index: number } {
  const items = shown.filter(isPreviewable).map((e) => ({ name: e.name, path: e.path, size: e.size ?? null, sessionId }));
  return { items, index: Math.max(0, items.findIndex((i) => i.path === chosen)) };
}

// Where the hover preview's 320 × 240 box goes for a pointer at (x, y) in a window of w × h: right
// of the pointer with a 24-pixel gap, else left of it; vertically centred on it, kept 8 pixels in.
export function hoverBox(x: number, y: number, w: number, h: number): { left: number; top: number } {
  const left = x + 24 + 320 > w ? Math.max(8, x - 320 - 24) : x + 24;
  const top = Math.max(8, Math.min(y - 120, h - 240 - 8));
  return { left, top };
}
