import { describe, expect, it } from "vitest";
import { archiveEnding, archiveFormat, compressedText, defaultArchiveName, siteDeleteConfirm, siteDeleteTypeCheck } from "./fileActions";

const files = (n: number) => Array.from({ length: n }, (_, i) => ({ name: `f${i}.txt`, path: `/s/f${i}.txt`, kind: "file" }));
const folder = (name: string) => ({ name, path: `/s/${name}`, kind: "dir" });

describe("deleting on a site asks first", () => {
  it.each<[string, ReturnType<typeof files>, boolean, object]>([
    ["one file on a site without versions", files(1), false, { title: "Permanently delete 1 item on the server?", message: "f0.txt\n\nServers have no trash: this cannot be undone.", confirmLabel: "Delete permanently", danger: true }],
    ["seven files on a site that keeps versions", files(7), true, {
      title: "Delete 7 items on the server?",
      message: "ZAV Safe Net keeps deleted items on this site; restore them from ZAV Safe Net while they are kept. f0.txt, f1.txt, f2.txt, f3.txt, f4.txt, and 2 more",
      confirmLabel: "Delete",
    }],
    ["a folder and a file", [folder("www"), ...files(1)], false, { message: "www, f0.txt\n\nServers have no trash: this cannot be undone. 1 folder will be deleted with everything inside." }],
    ["two folders kept for restore", [folder("a"), folder("b")], true, { message: "ZAV Safe Net keeps deleted items on this site; restore them from ZAV Safe Net while they are kept. a, b 2 folders will be deleted with everything inside." }],
  ])("%s", (_name, entries, versions, expected) => {
    expect(siteDeleteConfirm(entries, versions)).toMatchObject(expected);
  });

  it.each<[string, ReturnType<typeof files>, boolean, object | null]>([
    ["19 files: no second question", files(19), true, null],
    ["20 files on a site that keeps versions", files(20), true, { kind: "prompt", title: "You are deleting 20 items", label: "Your department admins are told about large deletions. Type DELETE to go ahead.", initial: "" }],
    ["one folder on a site without versions", [folder("www")], false, { title: "Deleting folders for good", label: "Nothing comes back after this. Type DELETE to go ahead." }],
    ["one folder on a site that keeps versions", [folder("www")], true, null],
    ["20 files without versions", files(20), false, { title: "You are deleting 20 items", label: "Nothing comes back after this. Type DELETE to go ahead." }],
  ])("%s", (_name, entries, versions, expected) => {
    const check = siteDeleteTypeCheck(entries, versions);
    if (expected === null) expect(check).toBeNull();
    else expect(check).toMatchObject(expected);
  });
});

describe("server archives", () => {
  it.each<[string, string | null]>([
    ["site.zip", ".zip"],
    ["BACKUP.TAR.GZ", ".tar.gz"],
    ["logs.tbz2", ".tbz2"],
    ["a.tar.xz", ".tar.xz"],
    ["notes.txt", null],
    [".zip", null],
  ])("%s has the ending %s", (name, ending) => {
    expect(archiveEnding(name)).toBe(ending);
  });

  it("offers a name and picks the format by it", () => {
    expect(defaultArchiveName([{ name: "report.pdf", path: "/r", kind: "file" }])).toBe("report.zip");
    expect(defaultArchiveName([{ name: ".bashrc", path: "/b", kind: "file" }])).toBe(".bashrc.zip");
    expect(defaultArchiveName([])).toBe("archive.zip");
    expect(archiveFormat("x.tar.gz")).toBe("tar_gz");
    expect(archiveFormat("x.TGZ")).toBe("tar_gz");
    expect(archiveFormat("x.zip")).toBe("zip");
  });

  it("says when the server made a .tar.gz instead of a zip", () => {
    expect(compressedText("site.zip", "/srv/site.zip")).toBe("Created site.zip.");
    expect(compressedText("site.zip", "/srv/site.tar.gz")).toBe("Created site.tar.gz (the server has no zip, so it is a .tar.gz).");
  });
});
