import { describe, expect, it } from "vitest";
import { folderOf, matching, type KeptRow } from "./SafeNetDialog";

const row = (original: string, siteName: string): KeptRow => ({
  path: `/v${original}`, original, name: original.split("/").pop() ?? "", action: "deleted", at: 1, is_dir: false, size: 1,
  siteId: siteName, siteName,
});

describe("ZAV Safe Net rules", () => {
  const rows = [row("/docs/Report.txt", "Office"), row("/img/a.png", "Home box")];
  it.each([
    ["", 2],
    ["  report ", 1],
    ["HOME", 1],
    ["/img/", 1],
    ["nothing", 0],
  ] as [string, number][])("search %j keeps %i", (search, n) => expect(matching(rows, search).length).toBe(n));
  it.each([
    ["/docs/Report.txt", "/docs/"],
    ["Report.txt", "/"],
  ])("folder of %s", (original, folder) => expect(folderOf(row(original, "s"))).toBe(folder));
});
