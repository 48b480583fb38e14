import { describe, expect, it } from "vitest";
import { phoneDetail, tileOf } from "./phoneRows";

const file = (name: string) => ({ kind: "file" as const, name });

describe("phone rows", () => {
  it.each([
    ["photo.JPG", "image"],
    ["clip.mkv", "play"],
    ["song.flac", "play"],
    ["backup.tar.gz", "archive"],
    ["report.pdf", "pdf"],
    ["sums.ods", "sheet"],
    ["README.md", "document"],
    ["main.rs", "code"],
    ["notes.unknown", "file"],
    // No dot: the whole name is the ending.
    ["zip", "archive"],
    ["Makefile", "file"],
  ])("%s gets the %s tile", (name, tile) => {
    expect(tileOf(file(name))).toBe(tile);
  });
  it("gives folders and links their own tiles", () => {
    expect(tileOf({ kind: "dir", name: "a.zip" })).toBe("folder");
    expect(tileOf({ kind: "symlink", name: "a.pdf" })).toBe("link");
  });
  it("writes the second line", () => {
    const date = (s: number | null | undefined) => `day ${s}`;
    const f = { name: "a", path: "/a", kind: "file" as const, size: 1536, modified: 7 };
    expect(phoneDetail(f, null, date)).toBe("1.5 KB • day 7");
    expect(phoneDetail(f, "ann", date)).toBe("1.5 KB • day 7 • ann");
    expect(phoneDetail({ ...f, kind: "dir" }, null, date)).toBe("day 7");
  });
});
