// The AI assistants: their keys in the secret store, a connection tried and its models listed, and
// a turn of a chat.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn, type Calls } from "./passOn";

export const AI_CALLS = [
  "aiKeysPresent",
  "aiSetKey",
  "aiTest",
  "aiListModels",
  "aiChat",
] as const satisfies Calls;

export type AiSlice = Pick<AppStore, (typeof AI_CALLS)[number]>;

export const aiSlice: Slice<AiSlice> =
  ({ backend }) =>
  () =>
    passOn(backend, AI_CALLS);
