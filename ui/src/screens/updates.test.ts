import { describe, expect, it } from "vitest";

import { updatePrompt, updateStatusText } from "./updates";

describe("updateStatusText", () => {
  it("says each state in words", () => {
    expect(updateStatusText({ state: "off" })).toBe("Automatic updates are not set up yet.");
    expect(updateStatusText({ state: "checking" })).toBe("Checking…");
    expect(updateStatusText({ state: "up_to_date", checked_at: 1 })).toBe("You have the latest version.");
    expect(updateStatusText({ state: "installed", version: "0.4.0", notes: null })).toBe(
      "Version 0.4.0 is installed. Restart to start using it.",
    );
    expect(updateStatusText({ state: "failed", message: "the update's signature is not valid", checked_at: 1 })).toBe(
      "Couldn’t check: the update's signature is not valid",
    );
  });

  it("shows only the downloaded size while the total is unknown", () => {
    const unknown = updateStatusText({ state: "downloading", version: "0.4.0", downloaded: 2048, total: null });
    expect(unknown.startsWith("Downloading 0.4.0… ")).toBe(true);
    expect(unknown).not.toContain(" of ");
    const known = updateStatusText({ state: "downloading", version: "0.4.0", downloaded: 2048, total: 4096 });
    expect(known).toContain(" of ");
  });
});

describe("updatePrompt", () => {
  const installed = (version: string) => ({ state: "installed" as const, version, notes: null });
  it("shows nothing unless an update is installed", () => {
    expect(updatePrompt({ state: "failed", message: "x", checked_at: 1 }, null)).toBe("none");
    expect(updatePrompt({ state: "downloading", version: "0.4.0", downloaded: 1, total: null }, null)).toBe("none");
  });
  it("asks, then after Later shows the banner, and asks again for a newer version", () => {
    expect(updatePrompt(installed("0.4.0"), null)).toBe("dialog");
    expect(updatePrompt(installed("0.4.0"), "0.4.0")).toBe("banner");
    expect(updatePrompt(installed("0.4.1"), "0.4.0")).toBe("dialog");
  });
});
