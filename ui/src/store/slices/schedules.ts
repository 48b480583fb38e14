// Scheduled jobs: listing, saving, deleting and running them now, and the back end telling of a
// change to them.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn, type Calls } from "./passOn";

export const SCHEDULE_CALLS = [
  "schedulesList",
  "scheduleSave",
  "scheduleDelete",
  "scheduleRunNow",
  "onSchedulesChanged",
] as const satisfies Calls;

export type SchedulesSlice = Pick<AppStore, (typeof SCHEDULE_CALLS)[number]>;

export const schedulesSlice: Slice<SchedulesSlice> =
  ({ backend }) =>
  () =>
    passOn(backend, SCHEDULE_CALLS);
