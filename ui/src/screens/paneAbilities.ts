// What a file pane may do in its state: its side and the other side (a site's session tab or this
// computer), whether each is connected, the department access levels, the selection and the site
// clipboard; and the transfer button's words. "read" forbids changes and transfers into the site,
// "upload" allows transfers and new folders or files, "full" (or no level) is needed for rename,
// delete, permissions and server archives.
import { shortcut } from "../keys";
export interface SideState {
  title: string;
  connected: boolean;
  level: string | null;
}
export interface PaneState {
  remote: boolean; // the tab's remote side (else its local side)
  self: SideState | null; // null: this computer
  other: SideState | null;
  tabConnected: boolean;
  selected: number;
  clipboard: boolean;
}

export function paneAbilities(p: PaneState) {
  const connected = !p.self || p.self.connected;
  const otherConnected = !p.other || p.other.connected;
  const mayWrite = !p.self || p.self.level !== "read";
  const full = !p.self || p.self.level === null || p.self.level === "full";
  const otherMayWrite = !p.other || p.other.level !== "read";
  const transfer = !p.self
    ? { label: "Upload", arrow: "up" as const, tip: `Upload selected to the remote folder (${shortcut("Enter")})` }
    : !p.other
      ? { label: "Download", arrow: "down" as const, tip: `Download selected to the local folder (${shortcut("Enter")})` }
      : { label: "Copy", arrow: p.remote ? ("down" as const) : ("up" as const), tip: `Copy selected to ${p.other.title} (${shortcut("Enter")})` };
  return {
    connected,
    otherConnected,
    mayWrite,
    full,
    newFolder: connected && mayWrite,
    transfer,
    canTransfer: connected && otherConnected && p.tabConnected && p.selected > 0 && otherMayWrite,
    canPaste: Boolean(p.self) && p.clipboard && connected && mayWrite,
    canRename: p.selected === 1 && full,
    canDelete: p.selected > 0 && full,
  };
}
