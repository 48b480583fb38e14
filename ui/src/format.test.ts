import { describe, expect, it } from "vitest";
import {
  dateTimeText,
  firstEntries,
  durationText,
  jobStateIcon,
  jobStateLabel,
  joinLocalPath,
  joinRemotePath,
  kindLabel,
  nameMatches,
  pathCrumbs,
  shortDateText,
  siteRole,
  sizeText,
  sortEntries,
  speedText,
  timeLeft,
  type EntryLike,
} from "./format";
import type { JobState } from "./generated/commands";

describe("sizes and speeds", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "1.5 KB"],
    [10 * 1024 - 1, "10 KB"],
    [10 * 1024 * 1024, "10 MB"],
    [1024 ** 3 * 2.25, "2.3 GB"],
    [1024 ** 4 * 512, "512 TB"],
    [1024 ** 5 * 3000, "3,000 PB"],
    [null, ""],
    [undefined, ""],
    [Number.NaN, ""],
    [Number.POSITIVE_INFINITY, ""],
  ])("size %s is %j", (bytes, text) => {
    expect(sizeText(bytes, "en-US")).toBe(text);
  });

  it("writes the decimal in the given locale", () => {
    expect(sizeText(1536, "de-DE")).toBe("1,5 KB");
  });

  it.each([
    [1536.4, "1.5 KB/s"],
    [0.6, "1 B/s"],
    [1023.6, "1 KB/s"],
    [0, ""],
    [-5, ""],
    [null, ""],
  ])("speed %s is %j", (bps, text) => {
    expect(speedText(bps, "en-US")).toBe(text);
  });
});

describe("durations", () => {
  it.each([
    [3725, "1h 02m"],
    [65, "1m 05s"],
    [7, "7s"],
    [0, "0s"],
    [59.6, "1m 00s"],
    [3599.5, "1h 00m"],
    [100 * 3600, "100h 00m"],
    [-1, ""],
    [Number.NaN, ""],
    [Number.POSITIVE_INFINITY, ""],
  ])("%s seconds read %j", (seconds, text) => {
    expect(durationText(seconds)).toBe(text);
  });

  it.each([
    [0, 1000, 100, "10s"],
    [500, 1000, 0.5, ""],
    [1000, 1000, 100, ""],
    [1200, 1000, 100, ""],
    [0, null, 100, ""],
    [0, 7200 * 10, 10, "2h 00m"],
  ])("done %s of %s at %s B/s leaves %j", (done, total, speed, text) => {
    expect(timeLeft(done, total, speed)).toBe(text);
  });
});

describe("dates in several time zones", () => {
  // 2026-03-08 07:30:00 UTC: the day US clocks go forward (2 a.m. local).
  const t = Date.UTC(2026, 2, 8, 7, 30) / 1000;
  it.each([
    ["UTC", "Mar 08, 2026, 07:30 AM", "Mar 8, 2026"],
    ["America/New_York", "Mar 08, 2026, 03:30 AM", "Mar 8, 2026"],
    ["America/Los_Angeles", "Mar 07, 2026, 11:30 PM", "Mar 7, 2026"],
    ["Asia/Kolkata", "Mar 08, 2026, 01:00 PM", "Mar 8, 2026"],
    ["Pacific/Kiritimati", "Mar 08, 2026, 09:30 PM", "Mar 8, 2026"],
  ])("%s", (timeZone, full, short) => {
    expect(dateTimeText(t, { locale: "en-US", timeZone })).toBe(full);
    expect(shortDateText(t, { locale: "en-US", timeZone })).toBe(short);
  });

  it("follows the locale's order and month names", () => {
    expect(shortDateText(t, { locale: "en-GB", timeZone: "UTC" })).toBe("8 Mar 2026");
    expect(dateTimeText(t, { locale: "de-DE", timeZone: "UTC" })).toBe("08. März 2026, 07:30");
  });

  it.each([0, null, undefined])("is empty for %s", (value) => {
    expect(dateTimeText(value)).toBe("");
    expect(shortDateText(value)).toBe("");
  });
});

describe("job states", () => {
  it.each([
    ["queued", "Queued", "plus"],
    ["preparing", "Preparing", "refresh"],
    ["active", "Transferring", "up"],
    ["paused", "Paused", "pause"],
    ["retry_wait", "Waiting to retry", "retry"],
    ["verifying", "Verifying", "check"],
    ["completed", "Completed", "check"],
    ["failed", "Failed", "warning"],
    ["cancelled", "Cancelled", "x"],
    ["conflict", "Needs decision", "warning"],
  ] as [JobState, string, string][])("%s", (state, label, icon) => {
    expect(jobStateLabel(state)).toBe(label);
    expect(jobStateIcon(state)).toBe(icon);
  });
});

describe("kinds and roles", () => {
  it.each([
    [{ name: "docs", kind: "dir" }, "Folder"],
    [{ name: "a.link", kind: "symlink" }, "Link"],
    [{ name: "fifo", kind: "other" }, "Special"],
    [{ name: "notes.txt", kind: "file" }, "TXT file"],
    [{ name: "archive.tar.gz", kind: "file" }, "GZ file"],
    [{ name: ".bashrc", kind: "file" }, "File"],
    [{ name: "README", kind: "file" }, "File"],
    [{ name: "trailing.", kind: "file" }, "File"],
  ])("%j is %j", (entry, label) => {
    expect(kindLabel(entry)).toBe(label);
  });

  it.each([
    [{ protocol: "device", notes: "Office PC" }, "Office PC"],
    [{ protocol: "device", notes: "" }, "Your computer"],
    [{ protocol: "device", notes: null }, "Your computer"],
    [{ protocol: "sftp", notes: "ignored" }, "Department site"],
  ])("site %j is %j", (profile, role) => {
    expect(siteRole(profile)).toBe(role);
  });
});

describe("paths", () => {
  it.each([
    ["/", "a", "/a", "/a"],
    ["/home/u", "a b", "/home/u/a b", "/home/u/a b"],
    ["/home/u/", "x", "/home/u/x", "/home/u/x"],
    ["C:\\Users", "x", "C:\\Users/x", "C:\\Users\\x"],
    ["C:\\", "x", "C:\\/x", "C:\\x"],
    ["C:\\mixed/dir", "x", "C:\\mixed/dir/x", "C:\\mixed/dir/x"],
  ])("join %j and %j", (folder, name, remote, local) => {
    expect(joinRemotePath(folder, name)).toBe(remote);
    expect(joinLocalPath(folder, name)).toBe(local);
  });

  it.each([
    ["/", true, [["/", "/"]]],
    ["/a/b", true, [["/", "/"], ["a", "/a"], ["b", "/a/b"]]],
    ["//a//b/", true, [["/", "/"], ["a", "/a"], ["b", "/a/b"]]],
    ["/home/u", false, [["/", "/"], ["home", "/home"], ["u", "/home/u"]]],
    ["C:\\", false, [["C:", "C:\\"]]],
    ["C:\\Users\\me\\", false, [["C:", "C:\\"], ["Users", "C:\\Users"], ["me", "C:\\Users\\me"]]],
    ["C:\\Users", true, [["/", "/"], ["C:\\Users", "/C:\\Users"]]],
  ])("crumbs of %j (remote %s)", (path, remote, crumbs) => {
    expect(pathCrumbs(path, remote).map((c) => [c.name, c.path])).toEqual(crumbs);
  });

  it.each([
    ["notes.txt", "*.TXT", true],
    ["notes.txt.bak", "*.TXT", false],
    ["notes.txt", "txt", true],
    ["notes.txt.bak", "txt", true],
    ["notes.txt", "  NOTES ", true],
    ["notes.txt", "", true],
    ["a1.log", "a?.log", true],
    ["a12.log", "a?.log", false],
    ["a+b (1).txt", "a+b (?).*", true],
    ["file[1].txt", "file[1]*", true],
    ["Ünïcode.TXT", "ü*", true],
    ["line\nbreak", "line*", true],
  ])("%j against %j", (name, pattern, matches) => {
    expect(nameMatches(name, pattern)).toBe(matches);
  });
});

describe("sorting entries", () => {
  const entries: EntryLike[] = [
    { name: "file10.txt", kind: "file", size: 5, modified: 300 },
    { name: "b-dir", kind: "dir", size: 0, modified: 100 },
    { name: "File2.txt", kind: "file", size: 50, modified: null },
    { name: "a-dir", kind: "dir", size: 0, modified: 200 },
    { name: "zeta.md", kind: "file", size: 50, modified: 50 },
    { name: "élan", kind: "file", size: 1, modified: 400 },
  ];
  const names = (column: "name" | "size" | "kind" | "modified", ascending: boolean, foldersFirst = true) =>
    sortEntries(entries, column, ascending, foldersFirst).map((e) => e.name);

  it.each([
    ["name", true, true, ["a-dir", "b-dir", "élan", "File2.txt", "file10.txt", "zeta.md"]],
    ["name", false, true, ["b-dir", "a-dir", "zeta.md", "file10.txt", "File2.txt", "élan"]],
    ["size", true, true, ["a-dir", "b-dir", "élan", "file10.txt", "File2.txt", "zeta.md"]],
    ["size", false, true, ["b-dir", "a-dir", "zeta.md", "File2.txt", "file10.txt", "élan"]],
    ["kind", true, true, ["a-dir", "b-dir", "élan", "zeta.md", "File2.txt", "file10.txt"]],
    ["modified", true, true, ["b-dir", "a-dir", "File2.txt", "zeta.md", "file10.txt", "élan"]],
    ["name", true, false, ["a-dir", "b-dir", "élan", "File2.txt", "file10.txt", "zeta.md"]],
    ["size", true, false, ["a-dir", "b-dir", "élan", "file10.txt", "File2.txt", "zeta.md"]],
    ["modified", false, false, ["élan", "file10.txt", "a-dir", "b-dir", "zeta.md", "File2.txt"]],
  ] as const)("by %s ascending %s folders first %s", (column, ascending, foldersFirst, expected) => {
    expect(names(column, ascending, foldersFirst)).toEqual(expected);
  });

  it("leaves the given list as it was", () => {
    const before = entries.map((e) => e.name);
    sortEntries(entries, "size", false);
    expect(entries.map((e) => e.name)).toEqual(before);
  });
});

describe("the first entries of an order", () => {
  // A folder with numbered, cased, accented, equal and extension-less names, folders among them.
  const names = ["file10.txt", "file2.txt", "File2.txt", "b.TXT", "a", "é.log", "e.log", "Z", "z", "file2.txt", "x.tar.gz", ".bashrc", "10", "9"];
  const entries = names.flatMap((name, i) => [
    { name, kind: i % 4 === 0 ? "dir" : "file", size: (i * 37) % 5, modified: (i * 11) % 3 },
    { name: `${name}-${i}`, kind: i % 3 === 0 ? "dir" : "file", size: i % 2, modified: null },
  ]);
  const keep = (e: { name: string }) => !e.name.startsWith("Z");
  it.each(["name", "size", "kind", "modified"] as const)("agree with the whole sort by %s", (column) => {
    for (const ascending of [true, false])
      for (const count of [1, 5, 100]) {
        const whole = sortEntries(entries, column, ascending).filter(keep);
        const { first, matched } = firstEntries(entries, column, ascending, keep, count);
        expect(first).toEqual(whole.slice(0, count));
        expect(matched).toBe(whole.length);
      }
  });
});
