import { describe, expect, it } from "vitest";
import { decideDrop, folderName, ghostText, normalisePath, parentPath, type DragSource, type DropTarget } from "./dropDecision";

const entry = (path: string, kind = "file") => ({ name: path.split(/[\\/]/).filter(Boolean).pop()!, path, kind, size: 1 });
const source = (paths: string[], side: "local" | "remote" = "remote"): DragSource => ({
  tabId: "t1",
  side,
  remote: side === "remote",
  entries: paths.map((p) => entry(p, p.endsWith("/") ? "dir" : "file")),
});
const target = (folder: string, patch: Partial<DropTarget> = {}): DropTarget => ({ tabId: "t1", side: "remote", folder, connected: true, onFolder: true, ...patch });

describe("drop decisions", () => {
  it.each<[string, DragSource, DropTarget, string, string[]?]>([
    ["a folder onto its own subfolder moves nothing", source(["/a/b/"]), target("/a/b/c"), "none"],
    ["a folder onto itself moves nothing", source(["/a/b/"]), target("/a/b"), "none"],
    ["entries onto their current parent move nothing", source(["/a/x.txt"]), target("/a/"), "none"],
    ["onto a crumb of an ancestor moves them there", source(["/a/b/x.txt", "/a/b/y.txt"]), target("/a"), "move", ["x.txt", "y.txt"]],
    ["only the entries that can go are moved", source(["/a/d/", "/a/x.txt"]), target("/a/d"), "move", ["x.txt"]],
    ["a similar name is not an ancestor", source(["/a/b/"]), target("/a/bc"), "move", ["b"]],
    ["the same pane off a folder does nothing", source(["/a/x.txt"]), target("/b", { onFolder: false }), "none"],
    ["another side transfers into the target folder", source(["/a/x.txt"]), target("/home/u", { side: "local" }), "transfer", ["x.txt"]],
    ["another tab transfers too", source(["/a/x.txt"]), target("/a", { tabId: "t2", onFolder: false }), "transfer", ["x.txt"]],
    ["a pane that is not connected refuses", source(["/a/x.txt"]), target("/", { tabId: "t2", connected: false }), "none"],
    ["drive paths compare in lower case", source(["C:\\Data\\x.txt"], "local"), target("c:\\data\\", { side: "local" }), "none"],
  ])("%s", (_name, from, to, type, names) => {
    const d = decideDrop(from, to);
    expect(d.type).toBe(type);
    if (names && d.type !== "none") expect(d.entries.map((e) => e.name)).toEqual(names);
  });

  it("says why a drop is refused and what a drop does", () => {
    const from = source(["/a/x.txt"], "local");
    expect(ghostText(from, decideDrop(from, target("/", { connected: false })))).toEqual({ title: "x.txt", action: "Connect to a server first." });
    expect(ghostText(from, decideDrop(from, target("/srv/www/")))).toEqual({ title: "x.txt", action: 'Upload "x.txt" to www' });
    const two = source(["/a/x", "/a/y"]);
    expect(ghostText(two, decideDrop(two, target("/home", { side: "local" }))).action).toBe("Download 2 items to home");
    expect(ghostText(two, decideDrop(two, target("/")))).toEqual({ title: "2 items", action: "Move 2 items into /" });
  });

  it.each<[string, boolean, string, string]>([
    ["/a/b/", true, "/a/b", "/a"],
    ["/a", true, "/a", "/"],
    ["/", true, "/", "/"],
    ["C:\\Users\\", false, "c:\\users", "c:\\"],
    ["C:\\", false, "c:\\", "c:\\"],
  ])("normalises %s", (path, remote, normal, parent) => {
    expect(normalisePath(path, remote)).toBe(normal);
    expect(parentPath(path, remote)).toBe(parent);
  });

  it("names a folder by its last segment", () => {
    expect(folderName("/srv/www/")).toBe("www");
    expect(folderName("/")).toBe("/");
    expect(folderName("C:\\Data\\")).toBe("Data");
  });
});
