// Earlier versions of files: a site's versions of a folder, restored or purged, and the safety net's
// deleted files kept per site.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn, type Calls } from "./passOn";

export const VERSION_CALLS = [
  "remoteHasVersions",
  "remoteVersions",
  "remoteRestore",
  "remotePurgeVersion",
  "safeNetSites",
  "safeNetList",
  "safeNetRestore",
  "safeNetPurge",
] as const satisfies Calls;

export type VersionsSlice = Pick<AppStore, (typeof VERSION_CALLS)[number]>;

export const versionsSlice: Slice<VersionsSlice> =
  ({ backend }) =>
  () =>
    passOn(backend, VERSION_CALLS);
