// Comparing two folders and bringing them in line: the differences, then the chosen actions run.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn, type Calls } from "./passOn";

export const SYNC_CALLS = [
  "compareFolders",
  "syncFolders",
] as const satisfies Calls;

export type SyncSlice = Pick<AppStore, (typeof SYNC_CALLS)[number]>;

export const syncSlice: Slice<SyncSlice> =
  ({ backend }) =>
  () =>
    passOn(backend, SYNC_CALLS);
