import { describe, expect, it } from "vitest";
import type { EntryView } from "../store/backend";
import { editableFiles, editLabel, MAX_EDIT_BYTES } from "./openInEditor";

const entry = (name: string, size: number, kind = "file") => ({ name, path: `/d/${name}`, size, kind }) as EntryView;

describe("which files Edit opens", () => {
  it("always takes one file, even a big one or a picture; folders are no files", () => {
    expect(editableFiles([entry("big.log", 50 * 1024 * 1024)]).files.map((e) => e.name)).toEqual(["big.log"]);
    expect(editableFiles([entry("a.png", 10), entry("dir", 0, "dir")])).toEqual({ files: [entry("a.png", 10)], skipped: 0 });
    expect(editableFiles([entry("dir", 0, "dir")]).files).toEqual([]);
  });
  it("of several, skips pictures, videos, sounds and files over 5 MiB", () => {
    const got = editableFiles([entry("a.txt", 1), entry("b.PNG", 1), entry("c.log", 6 * 1024 * 1024), entry("d.md", MAX_EDIT_BYTES)]);
    expect(got.files.map((e) => e.name)).toEqual(["a.txt", "d.md"]);
    expect(got.skipped).toBe(2);
    expect(editableFiles([entry("a.mp4", 1), entry("b.mp3", 1)])).toEqual({ files: [], skipped: 2 });
  });
  it("labels the item by the number of files", () => {
    expect(editLabel([entry("a", 1)])).toBe("Edit (F4)");
    expect(editLabel([entry("a", 1), entry("b", 1), entry("d", 0, "dir")])).toBe("Edit 2 files (F4)");
    expect(editLabel([entry("a", 1)], true)).toBe("Edit");
    expect(editLabel([entry("a", 1), entry("b", 1)], true)).toBe("Edit 2 files");
  });
});
