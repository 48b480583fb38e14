// Terminals on sites: the Terminal panel opens, feeds, resizes and closes shells through these.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn } from "./passOn";

export type TerminalSlice = Pick<AppStore, "terminalOpen" | "terminalWrite" | "terminalResize" | "terminalClose" | "onTerminalClosed">;

export const terminalSlice: Slice<TerminalSlice> =
  ({ backend }) =>
  () =>
    passOn(backend, ["terminalOpen", "terminalWrite", "terminalResize", "terminalClose", "onTerminalClosed"]);
