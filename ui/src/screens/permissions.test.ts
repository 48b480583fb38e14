import { describe, expect, it } from "vitest";
import { folderMode, octal, readNumber, startMode } from "./permissions";

describe("permissions dialog", () => {
  it.each<[string | null, boolean, string]>([
    ["rwxr-xr-x", false, "755"],
    ["rwSr--r--", false, "644"],
    ["rwsr-xr-x", false, "755"],
    ["rw-r-----", false, "640"],
    ["rwxrwxrwt", true, "777"],
    ["rwxrwxrwT", true, "776"],
    [null, true, "755"],
    [null, false, "644"],
    ["rw-", false, "644"],
  ])("%s starts at the right mode", (text, dir, mode) => {
    expect(octal(startMode(text, dir))).toBe(mode);
  });

  it("gives folders the open bit wherever they can be read", () => {
    expect(octal(folderMode(0o640))).toBe("750");
    expect(octal(folderMode(0o604))).toBe("705");
    expect(octal(folderMode(0o000))).toBe("000");
  });

  it.each<[string, string, string]>([
    ["7", "7", "644"],
    ["75", "75", "644"],
    ["750", "750", "750"],
    ["0750", "0750", "750"],
    ["7a5x9", "75", "644"],
    ["77777", "7777", "777"],
  ])("typing %s", (typed, text, mode) => {
    const read = readNumber(typed, 0o644);
    expect([read.text, octal(read.mode)]).toEqual([text, mode]);
  });
});
