import { describe, expect, it } from "vitest";
import { newRule, ruleProblem, savedText } from "./autoUpload";

describe("auto-upload rules", () => {
  it("takes the connected tab's site and folder, else the first site", () => {
    expect(newRule("1", "/w", { connected: true, profileId: "s", remotePath: "/srv" }, "first")).toMatchObject({
      profileId: "s",
      remotePath: "/srv",
      enabled: true,
      exclude: [],
    });
    expect(newRule("1", "/w", { connected: false, profileId: "s", remotePath: "/srv" }, "first")).toMatchObject({
      profileId: "first",
      remotePath: "/",
    });
    expect(newRule("1", "/w", null, null).profileId).toBe("");
  });
  it("refuses a rule without a site or an absolute server folder, even when off", () => {
    const ok = newRule("1", "/a", null, "s");
    expect(ruleProblem([ok])).toBeNull();
    expect(ruleProblem([ok, { ...ok, localPath: "/b", enabled: false, remotePath: "up" }])).toBe(
      "Choose a site and a server folder starting with / for /b.",
    );
    expect(ruleProblem([{ ...ok, profileId: "" }])).toBe("Choose a site and a server folder starting with / for /a.");
  });
  it("words the save", () => {
    const r = newRule("1", "/a", null, "s");
    expect(savedText([r])).toBe("Watching 1 folder. Saved files upload automatically.");
    expect(savedText([r, r])).toBe("Watching 2 folders. Saved files upload automatically.");
    expect(savedText([{ ...r, enabled: false }])).toBe("Auto-upload is off.");
  });
});
