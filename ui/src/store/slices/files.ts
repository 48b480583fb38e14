// Files as a screen asks for them outside the panes' own actions: listed, read and written (the
// assistant's tools), looked up as dropped from the desktop or shared to the program, their
// permissions set, and transfers added as they are.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn, type Calls } from "./passOn";

export const FILE_CALLS = [
  "localList",
  "remoteList",
  "localReadText",
  "remoteReadText",
  "localWriteText",
  "remoteWriteText",
  "queueAdd",
  "localStat",
  "onFileDrag",
  "takeSharedFiles",
  "localSetAttrs",
  "remoteSetAttrs",
] as const satisfies Calls;

export type FilesSlice = Pick<AppStore, (typeof FILE_CALLS)[number]>;

export const filesSlice: Slice<FilesSlice> =
  ({ backend }) =>
  () =>
    passOn(backend, FILE_CALLS);
