// What a file pane does to files: transfers to the other side, new folder, new file, rename,
// delete (asking first, in the danger style), and moving entries into a folder of the same side.
// Transfers go through the store (queue_add); the other changes call the file commands and refresh
// the pane afterwards. Every failure is a toast with the failure's words; a failed change leaves
// the pane as it was.
import { errorText } from "../errors";
import { joinLocalPath, joinRemotePath } from "../format";
import type { AppStore, SessionTab, Side } from "../store/appStore";
import type { EntryView } from "../store/backend";
import { appStore } from "./useApp";

// The session tab whose site a side shows (the tab itself for its remote side, the tab named by
// localSource on its local side), or null when the side shows this computer.
export function sessionOf(s: Pick<AppStore, "tabs">, tab: SessionTab, side: Side): SessionTab | null {
  if (side === "remote") return tab;
  return tab.localSource ? (s.tabs.find((t) => t.id === tab.localSource) ?? null) : null;
}

// A side is connected when it shows this computer or its session tab is connected.
export const sideConnected = (session: SessionTab | null) => !session || session.status === "connected";

export interface PanePlace {
  tabId: string;
  side: Side;
}

const st = () => appStore.getState();
const fail = (err: unknown) => st().toast("error", errorText(err));
const hasSlash = (name: string) => name.includes("/") || name.includes("\\");

interface Resolved {
  tab: SessionTab;
  session: SessionTab | null;
  folder: string;
}
function resolve(place: PanePlace): Resolved | null {
  const s = st();
  const tab = s.tabs.find((t) => t.id === place.tabId);
  if (!tab) return null;
  return { tab, session: sessionOf(s, tab, place.side), folder: tab[place.side].path };
}
const join = (r: Resolved, name: string) => (r.session ? joinRemotePath(r.folder, name) : joinLocalPath(r.folder, name));

// The transfer action: the selected entries (or one opened file) to the other side's folder.
export async function transferEntries(place: PanePlace, entries: EntryView[]) {
  if (entries.length === 0) return;
  const r = resolve(place);
  if (!r) return;
  const otherSide: Side = place.side === "local" ? "remote" : "local";
  const other = sessionOf(st(), r.tab, otherSide);
  const tabConnected = r.tab.status === "connected";
  if (!tabConnected || !sideConnected(r.session) || !sideConnected(other)) {
    st().toast("error", "Connect to a server first.");
    return;
  }
  if (other && st().levelOf(other.profileId) === "read") {
    st().toast("error", "Your access to this site is read-only. Ask your department admin for upload access.");
    return;
  }
  await st().enqueue(place.tabId, place.side, entries);
}

// Asks for a name; null when cancelled or refused for its slashes (with the given words).
async function askName(title: string, label: string, initial: string, slashWords: string): Promise<string | null> {
  const name = (await st().showDialog({ kind: "prompt", title, label, initial })) as string | null;
  if (!name) return null;
  if (hasSlash(name)) {
    st().toast("error", slashWords);
    return null;
  }
  return name;
}

// Runs a change of the pane's folder and refreshes it; a failure is a toast and no refresh.
async function change(place: PanePlace, work: () => Promise<unknown>) {
  try {
    await work();
  } catch (err) {
    fail(err);
    return;
  }
  await st().refresh(place.tabId, place.side);
}

export async function newFolder(place: PanePlace) {
  const name = await askName("New folder", "Folder name", "New folder", "Folder names cannot contain slashes.");
  const r = name && resolve(place);
  if (!name || !r) return;
  await change(place, () => st().sideMkdir(place, join(r, name)));
}

export async function newFile(place: PanePlace) {
  const name = await askName("New file", "File name", "untitled.txt", "File names cannot contain slashes.");
  const r = name && resolve(place);
  if (!name || !r) return;
  if (r.tab[place.side].listing?.entries.some((e) => e.name === name)) {
    st().toast("error", `${name} already exists here.`);
    return;
  }
  await change(place, () => st().sideNewFile(place, join(r, name)));
}

export async function renameEntry(place: PanePlace, entry: EntryView) {
  const name = await askName("Rename", `New name for “${entry.name}”`, entry.name, "Names cannot contain slashes.");
  const r = name && name !== entry.name && resolve(place);
  if (!name || !r) return;
  await change(place, () => st().sideRename(place, entry.path, r.session ? joinRemotePath(r.folder, name) : joinLocalPath(r.folder, name)));
}

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;
function namesLine(names: string[]): string {
  const first = names.slice(0, 5).join(", ");
  return names.length > 5 ? `${first}, and ${names.length - 5} more` : first;
}

// The danger confirmation of deleting entries on a site.
export function siteDeleteConfirm(entries: EntryView[], keepsVersions: boolean) {
  const n = entries.length;
  const folders = entries.filter((e) => e.kind === "dir").length;
  let message = keepsVersions
    ? "ZAV Safe Net keeps deleted items on this site; restore them from ZAV Safe Net while they are kept. "
    : "";
  message += namesLine(entries.map((e) => e.name));
  if (!keepsVersions) message += "\n\nServers have no trash: this cannot be undone.";
  if (folders > 0) message += ` ${plural(folders, "folder", "folders")} will be deleted with everything inside.`;
  return {
    kind: "confirm",
    title: `${keepsVersions ? "Delete " : "Permanently delete "}${plural(n, "item", "items")} on the server?`,
    message,
    confirmLabel: keepsVersions ? "Delete" : "Delete permanently",
    danger: true,
  };
}

// The second question before a large deletion or folders gone for good; null when none is asked.
export function siteDeleteTypeCheck(entries: EntryView[], keepsVersions: boolean) {
  const many = entries.length >= 20;
  const folders = !keepsVersions && entries.some((e) => e.kind === "dir");
  if (!many && !folders) return null;
  return {
    kind: "prompt",
    title: many ? `You are deleting ${entries.length} items` : "Deleting folders for good",
    label: `${keepsVersions ? "Your department admins are told about large deletions. " : "Nothing comes back after this. "}Type DELETE to go ahead.`,
    initial: "",
  };
}

export async function deleteEntries(place: PanePlace, entries: EntryView[], keepsVersions: boolean) {
  if (entries.length === 0) return;
  const r = resolve(place);
  if (!r) return;
  const paths = entries.map((e) => e.path);
  try {
    if (r.session) {
      if (!(await st().showDialog(siteDeleteConfirm(entries, keepsVersions)))) return;
      const check = siteDeleteTypeCheck(entries, keepsVersions);
      if (check) {
        const typed = (await st().showDialog(check)) as string | null;
        if (typed === null) return;
        if (typed.trim().toUpperCase() !== "DELETE") {
          st().toast("info", "Nothing was deleted.");
          return;
        }
      }
      await st().sideDelete(place, paths, false);
    } else {
      const how = await st().showDialog({ kind: "deleteLocal", names: entries.map((e) => e.name) });
      if (how !== "trash" && how !== "permanent") return;
      await st().sideDelete(place, paths, how === "permanent");
    }
  } catch (err) {
    fail(err);
    return;
  }
  await st().refresh(place.tabId, place.side);
}

// "notes.txt" in quotation marks for one entry, else "{n} items".
export const whatText = (names: string[]) => (names.length === 1 ? `"${names[0]}"` : `${names.length} items`);

// Moves entries into a folder of the same side, one after the other; every failure is reported.
export async function moveEntries(place: PanePlace, folder: string, entries: EntryView[], folderName: string) {
  const r = resolve(place);
  if (!r) return;
  if (r.session && !r.session.sessionId) {
    st().toast("error", "Connect to a server first.");
    return;
  }
  const moved: string[] = [];
  const failures: string[] = [];
  for (const e of entries) {
    try {
      await st().sideRename(place, e.path, r.session ? joinRemotePath(folder, e.name) : joinLocalPath(folder, e.name));
      moved.push(e.name);
    } catch (err) {
      failures.push(`${e.name}: ${errorText(err)}`);
    }
  }
  await st().refresh(place.tabId, place.side);
  if (moved.length > 0) st().toast("success", `Moved ${whatText(moved)} into ${folderName}.`);
  if (failures.length > 0) st().toast("error", `Could not move ${failures.join("; ")}`);
}

const ARCHIVE_ENDINGS = [".tar.gz", ".tar.bz2", ".tar.xz", ".zip", ".tar", ".tgz", ".tbz2", ".txz"];

// The archive ending of a name (any case), or null when it is no archive the server can extract.
export function archiveEnding(name: string): string | null {
  const lower = name.toLowerCase();
  return ARCHIVE_ENDINGS.find((end) => lower.endsWith(end) && lower.length > end.length) ?? null;
}

// The archive name offered for compressing: one entry's name without its last extension, else "archive".
export function defaultArchiveName(entries: EntryView[]): string {
  if (entries.length !== 1) return "archive.zip";
  const name = entries[0].name;
  const dot = name.lastIndexOf(".");
  const base = dot > 0 ? name.slice(0, dot) : name;
  return `${base || name}.zip`;
}

export const archiveFormat = (name: string) => (/\.(tar\.gz|tgz)$/i.test(name) ? "tar_gz" : "zip");

// "Created x.tar.gz (the server has no zip, so it is a .tar.gz)." when the server made another kind.
export function compressedText(typed: string, answer: string): string {
  const made = answer.split("/").filter(Boolean).at(-1) ?? answer;
  return answer.endsWith(typed) ? `Created ${made}.` : `Created ${made} (the server has no zip, so it is a .tar.gz).`;
}

export async function compressEntries(place: PanePlace, entries: EntryView[]) {
  const r = resolve(place);
  if (!r?.session || entries.length === 0) return;
  const name = await askName("Compress on the server", "Archive name (.zip or .tar.gz)", defaultArchiveName(entries), "Names cannot contain slashes.");
  if (!name) return;
  st().toast("info", `Compressing ${entries.length} item(s) on the server…`);
  await change(place, async () => {
    const made = await st().siteCompress(place, entries.map((e) => e.path), joinRemotePath(r.folder, name), archiveFormat(name));
    st().toast("success", compressedText(name, made));
  });
}

export async function extractArchive(place: PanePlace, entry: EntryView) {
  const r = resolve(place);
  const ending = archiveEnding(entry.name);
  if (!r?.session || !ending) return;
  const dest = (await st().showDialog({
    kind: "prompt",
    title: `Extract ${entry.name}`,
    label: "Into folder (existing files are kept)",
    initial: joinRemotePath(r.folder, entry.name.slice(0, entry.name.length - ending.length)),
  })) as string | null;
  if (!dest) return;
  st().toast("info", `Extracting ${entry.name} on the server…`);
  await change(place, async () => {
    await st().siteExtract(place, entry.path, dest);
    st().toast("success", `Extracted ${entry.name}.`);
  });
}
