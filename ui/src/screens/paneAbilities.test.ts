import { describe, expect, it } from "vitest";
import { paneAbilities, type PaneState, type SideState } from "./paneAbilities";

const site = (level: string | null = null, connected = true): SideState => ({ title: "Dept", connected, level });
const pane = (patch: Partial<PaneState>): PaneState => ({ remote: true, self: site(), other: null, tabConnected: true, selected: 1, clipboard: true, ...patch });
const flags = (p: PaneState) => {
  const a = paneAbilities(p);
  return { newFolder: a.newFolder, paste: a.canPaste, transfer: a.canTransfer, rename: a.canRename, remove: a.canDelete };
};

describe("what a pane may do", () => {
  it.each<[string, PaneState, object]>([
    ["a site without a level: everything", pane({}), { newFolder: true, paste: true, transfer: true, rename: true, remove: true }],
    ["a read-only department site: no changes, but downloads", pane({ self: site("read") }), { newFolder: false, paste: false, transfer: true, rename: false, remove: false }],
    ["an upload-level site: new folders and paste, no rename or delete", pane({ self: site("upload") }), { newFolder: true, paste: true, transfer: true, rename: false, remove: false }],
    ["this computer towards a read-only site: no upload", pane({ remote: false, self: null, other: site("read") }), { newFolder: true, paste: false, transfer: false, rename: true, remove: true }],
    ["a site that is not connected", pane({ self: site(null, false) }), { newFolder: false, paste: false, transfer: false, rename: true, remove: true }],
    ["nothing selected", pane({ selected: 0 }), { transfer: false, rename: false, remove: false }],
    ["two selected: no rename", pane({ selected: 2 }), { rename: false, remove: true }],
    ["the tab itself not connected (a site shown on the local side)", pane({ remote: false, tabConnected: false }), { transfer: false }],
  ])("%s", (_name, state, expected) => {
    expect(flags(state)).toMatchObject(expected);
  });

  it.each<[string, PaneState, string, string]>([
    ["this computer", pane({ remote: false, self: null, other: site() }), "up Upload", "Upload selected to the remote folder (Ctrl+Enter)"],
    ["a site facing this computer", pane({}), "down Download", "Download selected to the local folder (Ctrl+Enter)"],
    ["a site on the remote side facing another site", pane({ other: { title: "Backup", connected: true, level: null } }), "down Copy", "Copy selected to Backup (Ctrl+Enter)"],
    ["a site on the local side facing another site", pane({ remote: false, other: { title: "Main", connected: true, level: null } }), "up Copy", "Copy selected to Main (Ctrl+Enter)"],
  ])("transfer button on %s", (_name, state, words, tip) => {
    const t = paneAbilities(state).transfer;
    expect([`${t.arrow} ${t.label}`, t.tip]).toEqual([words, tip]);
  });
});
