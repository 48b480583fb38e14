// The program's updates: their state and its changes, a check asked for now, and the restart into
// a downloaded one.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn, type Calls } from "./passOn";

export const UPDATE_CALLS = [
  "updateStatus",
  "onUpdateStatus",
  "updateCheckNow",
  "updateRestart",
] as const satisfies Calls;

export type UpdatesSlice = Pick<AppStore, (typeof UPDATE_CALLS)[number]>;

export const updatesSlice: Slice<UpdatesSlice> =
  ({ backend }) =>
  () =>
    passOn(backend, UPDATE_CALLS);
