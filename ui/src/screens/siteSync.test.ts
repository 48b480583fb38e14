import { describe, expect, it } from "vitest";

import { canSyncNow, lastSyncText, siteSyncTurnedOn, syncedText } from "./siteSync";

describe("site-list section rules", () => {
  it("turns on with the first site, or none", () => {
    expect(siteSyncTurnedOn("a")).toEqual({ profileId: "a", path: "/zav-courier-sites.dat", includePasswords: false, lastSync: null });
    expect(siteSyncTurnedOn(undefined).profileId).toBe("");
  });

  it.each([
    ["a", false, true, "", true],
    ["a", false, false, "typed", true],
    ["a", false, false, "", false],
    ["a", true, true, "typed", false],
    ["", false, true, "typed", false],
  ])("site %j busy %j stored %j typed %j: may sync %j", (profileId, busy, stored, typed, may) => {
    expect(canSyncNow({ ...siteSyncTurnedOn(profileId), profileId }, busy, stored, typed)).toBe(may);
  });

  it("says when it last synced", () => {
    expect(lastSyncText(null)).toBe("Not synced yet.");
    expect(lastSyncText(0)).toBe("Not synced yet.");
    expect(lastSyncText(1_700_000_000, { locale: "en-US", timeZone: "UTC" })).toBe(
      "Last synced Nov 14, 2023, 10:13 PM. Syncs again every 15 minutes.",
    );
  });

  it("reports the run", () => {
    expect(syncedText({ total: 3, added_or_updated: 1, removed: 2, warnings: [] })).toBe(
      "Sites synced: 3 in all, 1 added or changed here, 2 removed.",
    );
    expect(syncedText({ total: 1, added_or_updated: 0, removed: 0, warnings: ['site "x" was skipped: bad'] })).toBe(
      'Sites synced: 1 in all, 0 added or changed here, 0 removed. site "x" was skipped: bad',
    );
  });
});
