// The file pane's Edit (F4): the chosen files go to the editor window as editor targets. Of several
// files, pictures, videos, sounds and files over 5 MiB are skipped; one file is always taken. The
// phone layout shows the editor inside the main window instead.
import { errorText } from "../errors";
import { PHONE, thisDevice } from "../phone";
import { isPreviewable } from "../screens/media";
import { sessionOf, sideConnected, type PanePlace } from "../screens/fileActions";
import { appStore } from "../screens/useApp";
import type { EntryView } from "../store/backend";
import type { EditorTarget } from "./editorModel";

export const MAX_EDIT_FILES = 30;
export const MAX_EDIT_BYTES = 5 * 1024 * 1024;

// The files to open and how many were skipped; folders and other kinds are no files.
export function editableFiles(entries: EntryView[]): { files: EntryView[]; skipped: number } {
  const files = entries.filter((e) => e.kind === "file");
  if (files.length <= 1) return { files, skipped: 0 };
  const taken = files.filter((e) => !isPreviewable(e) && (e.size ?? 0) <= MAX_EDIT_BYTES);
  return { files: taken, skipped: files.length - taken.length };
}

// The menu item's words; a phone has no F4 to hint at.
export function editLabel(entries: EntryView[], phone = PHONE): string {
  const n = entries.filter((e) => e.kind === "file").length;
  const words = n > 1 ? `Edit ${n} files` : "Edit";
  return phone ? words : `${words} (F4)`;
}

export async function editEntries(place: PanePlace, entries: EntryView[]) {
  const s = appStore.getState();
  const tab = s.tabs.find((t) => t.id === place.tabId);
  if (!tab || !entries.some((e) => e.kind === "file")) return;
  const session = sessionOf(s, tab, place.side);
  if (session && (!sideConnected(session) || !session.sessionId)) {
    s.toast("error", "Connect to a server first.");
    return;
  }
  const { files, skipped } = editableFiles(entries);
  if (!files.length) {
    s.toast("error", "None of the selected files can be edited as text (pictures, videos and files over 5 MB are skipped).");
    return;
  }
  if (files.length > MAX_EDIT_FILES) {
    s.toast("error", `Select at most ${MAX_EDIT_FILES} files to edit at once.`);
    return;
  }
  const site = session ? (s.profiles.find((p) => p.id === session.profileId) as { web_url?: string | null; web_root?: string | null } | undefined) : undefined;
  const targets: EditorTarget[] = files.map((e) => ({
    side: session ? "remote" : "local",
    sessionId: session ? session.sessionId : null,
    path: e.path,
    name: e.name,
    location: session ? session.title : thisDevice(),
    tabId: place.tabId,
    webUrl: site?.web_url ?? null,
    webRoot: site?.web_root ?? null,
  }));
  try {
    await s.openEditor(targets, PHONE);
    if (skipped) s.toast("info", `Opened ${files.length} files. Skipped ${skipped} that aren't text or are over 5 MB.`);
  } catch (err) {
    s.toast("error", errorText(err));
  }
}
