import { describe, expect, it } from "vitest";
import { restoredText } from "./VersionsDialog";

describe("restoredText", () => {
  it.each([
    ["/s/a.txt", "/s/a.txt", "Restored a.txt."],
    ["/s/a (restored).txt", "/s/a.txt", "Restored a (restored).txt (the current one was kept too)."],
  ])("%s from %s", (restored, original, text) => expect(restoredText(restored, original)).toBe(text));
  it("names the site", () =>
    expect(restoredText("/s/b.txt", "/s/a.txt", "Box")).toBe("Restored b.txt on Box (the current one was kept too)."));
});
