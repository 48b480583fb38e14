import { describe, expect, it } from "vitest";
import type { SessionTab } from "../store/appStore";
import { desktopDropAction, holdingFolder } from "./desktopDrop";
import type { DropTarget } from "./dropDecision";

const entry = (path: string, kind = "file") => ({ name: path.split(/[\\/]/).filter(Boolean).pop() ?? path, path, kind, size: 1 });
const target = (patch: Partial<DropTarget> = {}): DropTarget => ({ tabId: "t1", side: "remote", folder: "/srv/www", connected: true, onFolder: false, ...patch });
const site = (status: SessionTab["status"], sessionId: string | null = "s1") => ({ id: "t1", status, sessionId }) as SessionTab;

describe("files dropped from the desktop", () => {
  it.each<[string, DropTarget, SessionTab | null, ReturnType<typeof entry>[], object]>([
    ["a connected site pane uploads into the folder under the pointer", target({ folder: "/srv/www/img", onFolder: true }), site("connected"), [entry("/home/u/a.png")], { type: "upload", folder: "/srv/www/img" }],
    ["a site pane off any folder row uploads into its own folder", target(), site("connected"), [entry("/home/u/a.png"), entry("/home/u/docs", "dir")], { type: "upload", folder: "/srv/www" }],
    ["a site pane that is not connected refuses", target({ connected: false }), site("disconnected"), [entry("/home/u/a.png")], { type: "refuse", text: "Connect to a server first, then drop the files on it." }],
    ["a site still connecting refuses", target({ connected: false }), site("connecting", null), [entry("/home/u/a.png")], { type: "refuse" }],
    ["a local side showing a connected site uploads", target({ side: "local", folder: "/other" }), site("connected"), [entry("/home/u/a.png")], { type: "upload", folder: "/other" }],
    ["a local side showing a lost site refuses", target({ side: "local" }), site("error"), [entry("/home/u/a.png")], { type: "refuse" }],
    ["this computer: one folder is opened", target({ side: "local" }), null, [entry("/home/u/photos", "dir")], { type: "navigate", folder: "/home/u/photos" }],
    ["this computer: one file shows its folder", target({ side: "local" }), null, [entry("/home/u/a.png")], { type: "navigate", folder: "/home/u" }],
    ["this computer: two folders show the first one's folder", target({ side: "local" }), null, [entry("/data/x", "dir"), entry("/home/y", "dir")], { type: "navigate", folder: "/data" }],
  ])("%s", (_name, to, session, entries, expected) => {
    expect(desktopDropAction(to, session, entries)).toMatchObject(expected);
  });

  it.each([
    ["/home/u/a.png", "/home/u"],
    ["/a.png", "/"],
    ["C:\\a.png", "C:\\"],
    ["C:\\Users\\u\\a.png", "C:\\Users\\u"],
    ["\\a.png", "\\"],
    ["a.png", "a.png"],
  ])("the folder holding %s is %s", (path, folder) => {
    expect(holdingFolder(path)).toBe(folder);
  });
});
