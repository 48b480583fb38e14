// Searching a side for files: a search started, its findings as events, and its end when asked.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn, type Calls } from "./passOn";

export const SEARCH_CALLS = [
  "searchStart",
  "searchCancel",
  "onSearch",
] as const satisfies Calls;

export type SearchSlice = Pick<AppStore, (typeof SEARCH_CALLS)[number]>;

export const searchSlice: Slice<SearchSlice> =
  ({ backend }) =>
  () =>
    passOn(backend, SEARCH_CALLS);
