import { describe, expect, it } from "vitest";
import type { SearchEvent } from "../generated/commands";
import { applySearchEvent, modifiedAfter, resultFolder, sizeBytes, sizeInput, splitList, statusLine, type SearchView } from "./search";

const entry = (name: string, path: string, kind: "file" | "dir" = "file") => ({
  name,
  path,
  kind,
  size: 1,
  modified: null,
  permissions: null,
  hidden: false,
  owner: null,
  group: null,
  lossy: false,
});

describe("search fields", () => {
  it("reads sizes by unit and leaves empty fields out", () => {
    expect(sizeBytes("1.5", "KB")).toBe(1536);
    expect(sizeBytes("0", "MB")).toBe(0);
    expect(sizeBytes("  ", "MB")).toBeNull();
    expect(sizeBytes("2", "GB")).toBe(2 * 1024 ** 3);
    expect(sizeInput("1a,5.2 MB")).toBe("15.2");
  });
  it("turns the changed choice into a time", () => {
    expect(modifiedAfter("Any time", 1_000_000_500)).toBeNull();
    expect(modifiedAfter("Last 24 hours", 1_000_000_500)).toBe(1_000_000 - 86400);
  });
  it("splits lists at commas", () => {
    expect(splitList(" node_modules, .git ,, vendor ")).toEqual(["node_modules", ".git", "vendor"]);
    expect(splitList(" , ,")).toEqual([]);
  });
  it("finds a result's folder", () => {
    expect(resultFolder(entry("a", "/x/y/a"), "remote")).toBe("/x/y");
    expect(resultFolder(entry("a", "/a"), "remote")).toBe("/");
    expect(resultFolder(entry("d", "/x/d", "dir"), "remote")).toBe("/x/d");
    expect(resultFolder(entry("a", "C:\\x\\a"), "local")).toBe("C:\\x");
    expect(resultFolder(entry("a", "a\\b"), "remote")).toBe("/");
  });
});

describe("search events", () => {
  const start: SearchView = { results: [], status: "Starting…", running: true };
  const batch = (id: string, n: number, found = [entry("f", "/r/f")]): SearchEvent => ({
    type: "batch",
    id,
    found,
    folders_scanned: n,
    current: "/r",
  });
  it("appends batches and counts folders", () => {
    let v = applySearchEvent(start, batch("s", 1), "s");
    expect(v.status).toBe("Looked in 1 folder… /r");
    v = applySearchEvent(v, batch("s", 2, []), "s");
    expect(v.results).toHaveLength(1);
    expect(v.status).toBe("Looked in 2 folders… /r");
    expect(applySearchEvent(v, batch("other", 3), "s")).toBe(v);
  });
  it("words the end", () => {
    const done = (e: Partial<Extract<SearchEvent, { type: "done" }>>): SearchEvent => ({
      type: "done",
      id: "s",
      errors: [],
      error: null,
      cancelled: false,
      ...e,
    });
    expect(applySearchEvent(start, done({}), "s")).toEqual({ results: [], status: "Done.", running: false });
    expect(applySearchEvent(start, done({ errors: ["a", "b"] }), "s").status).toBe("Done. 2 folder(s) could not be read.");
    expect(applySearchEvent(start, done({ cancelled: true }), "s").status).toBe("Stopped.");
    expect(applySearchEvent(start, done({ error: "I/O error: x" }), "s").status).toBe("Search failed: I/O error: x");
    expect(statusLine(3, null)).toBe("3 found");
    expect(statusLine(3, "Done.")).toBe("3 found · Done.");
  });
});
