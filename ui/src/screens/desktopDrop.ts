// Files dropped on the main window from the desktop: the shell reports the drag (enter with the
// paths, over, drop, leave; positions in physical pixels); the pane under the pointer is found and
// highlighted as for a drag between panes. A drop on a site pane uploads the files into the folder
// under the pointer (else the pane's folder); a drop on this computer's pane shows where they are.
import type { FileDrag, Unlisten } from "../api";
import { errorText } from "../errors";
import type { SessionTab } from "../store/appStore";
import type { EntryView } from "../store/backend";
import type { DropTarget } from "./dropDecision";
import { sessionOf, sideConnected } from "./fileActions";
import { dropTargetAt, highlight } from "./rowDrag";
import { appStore } from "./useApp";

export type DesktopDropAction =
  | { type: "upload"; folder: string }
  | { type: "navigate"; folder: string }
  | { type: "refuse"; text: string };

// The folder that holds a local path: the part before its last "/" or "\"; "C:" becomes "C:\";
// a path whose only separator is its first character gives that root.
export function holdingFolder(path: string): string {
  const at = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
  if (at < 0) return path;
  if (at === 0) return path[0];
  const folder = path.slice(0, at);
  return /^[A-Za-z]:$/.test(folder) ? `${folder}\\` : folder;
}

// What dropping these entries on the target does; session is the site the target pane shows (null:
// this computer).
export function desktopDropAction(target: DropTarget, session: SessionTab | null, entries: EntryView[]): DesktopDropAction {
  if (session) {
    if (!sideConnected(session) || !session.sessionId) return { type: "refuse", text: "Connect to a server first, then drop the files on it." };
    return { type: "upload", folder: target.folder };
  }
  const onlyFolder = entries.length === 1 && entries[0].kind === "dir";
  return { type: "navigate", folder: onlyFolder ? entries[0].path : holdingFolder(entries[0].path) };
}

// Enter and over highlight a pane that can take files: this computer's side or a connected pane.
const takesFiles = (target: DropTarget) => target.side === "local" || target.connected;

export async function dropFromDesktop(target: DropTarget, paths: string[]) {
  const s = appStore.getState();
  try {
    const entries = await appStore.getState().localStat(paths);
    if (entries.length === 0) return;
    const tab = s.tabs.find((t) => t.id === target.tabId);
    if (!tab) return;
    const action = desktopDropAction(target, sessionOf(s, tab, target.side), entries);
    const place = { tabId: target.tabId, side: target.side };
    if (action.type === "refuse") s.toast("error", action.text);
    else if (action.type === "upload") await s.sendFiles(place, { ...place, dir: action.folder }, entries, true);
    else await s.navigate(target.tabId, target.side, action.folder);
  } catch (err) {
    s.toast("error", errorText(err));
  }
}

// Listens for the window's drags of outside files (once per window).
export function listenForDesktopDrops(): Promise<Unlisten> {
  let remembered: string[] = [];
  const at = (drag: FileDrag) => dropTargetAt(drag.x / window.devicePixelRatio, drag.y / window.devicePixelRatio);
  return appStore.getState().onFileDrag((drag) => {
    if (drag.kind === "leave") return highlight(null);
    if (drag.kind === "enter") remembered = drag.paths;
    const found = at(drag);
    if (drag.kind !== "drop") return highlight(found && takesFiles(found.target) ? found.element : null);
    highlight(null);
    const paths = drag.paths.length > 0 ? drag.paths : remembered;
    if (found && paths.length > 0) void dropFromDesktop(found.target, paths);
  });
}
