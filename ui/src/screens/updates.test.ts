import { describe, expect, it } from "vitest";

import { updateStatusText } from "./updates";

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
