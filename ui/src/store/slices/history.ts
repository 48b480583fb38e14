// The transfer history: a page of it (optionally matching a text), and clearing it.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn, type Calls } from "./passOn";

export const HISTORY_CALLS = [
  "historyList",
  "historyClear",
] as const satisfies Calls;

export type HistorySlice = Pick<AppStore, (typeof HISTORY_CALLS)[number]>;

export const historySlice: Slice<HistorySlice> =
  ({ backend }) =>
  () =>
    passOn(backend, HISTORY_CALLS);
