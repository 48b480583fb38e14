// The desktop shell's services for the window the store belongs to: its title, its end and the
// program's, the file chooser, the browser, and the desktop asking to quit or to close the window.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn } from "./passOn";

export type ShellSlice = Pick<
  AppStore,
  "setWindowTitle" | "destroyWindow" | "quitApp" | "openUrl" | "openFileDialog" | "previewInBrowser" | "onQuitRequested" | "onWindowCloseRequested"
>;

export const shellSlice: Slice<ShellSlice> =
  ({ backend }) =>
  () =>
    passOn(backend, [
      "setWindowTitle",
      "destroyWindow",
      "quitApp",
      "openUrl",
      "openFileDialog",
      "previewInBrowser",
      "onQuitRequested",
      "onWindowCloseRequested",
    ]);
