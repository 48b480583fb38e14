// Rules of the Settings dialog's remote-access section: share names, adding a folder, and the
// status line under the folder list.
import type { RemoteAccess, RemoteAccessStatus } from "../api";

// The name as the user types it, without the characters a share name cannot hold.
export function cleanShareName(text: string): string {
  return text.replace(/[/\\:]/g, "");
}

// The last component of a folder path (trailing separators ignored), or the whole path.
export function folderNameOf(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const parts = trimmed.split(/[/\\]/).filter((p) => p !== "");
  return parts.length > 0 ? parts[parts.length - 1] : path;
}

// The value with `path` appended (and remote access switched on), or null when it is listed already.
export function addSharedFolder(value: RemoteAccess, path: string): RemoteAccess | null {
  if (value.folders.some((f) => f.path === path)) return null;
  const base = folderNameOf(path);
  const taken = new Set(value.folders.map((f) => f.name));
  let name = base;
  for (let n = 2; taken.has(name); n++) name = `${base} ${n}`;
  return { enabled: true, folders: [...value.folders, { name, path, readOnly: false }] };
}

export interface StatusLine {
  text: string;
  tone: "plain" | "success" | "warning";
}

// What the section says beside "Add a folder…"; null while no status is known.
export function remoteStatusLine(status: RemoteAccessStatus | null, unsaved: boolean): StatusLine | null {
  if (unsaved) return { text: "Save to apply your changes.", tone: "plain" };
  if (!status) return null;
  switch (status.state) {
    case "on": {
      const what = status.folders === 1 ? "this folder" : `these ${status.folders} folders`;
      return { text: `On: your other devices can open ${what} while this computer is on.`, tone: "success" };
    }
    case "connecting":
      return { text: "Connecting to the server…", tone: "plain" };
    case "problem":
      return { text: `${status.message} Trying again shortly.`, tone: "warning" };
    case "off":
      return { text: status.reason, tone: "plain" };
  }
}
