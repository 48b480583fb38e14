// The editor window's files: targets handed over from the main window, a file read and written
// with the command of its side (a remote target through its session), and the main window told
// of a save so it lists that side again.
import type { AppStore } from "../types";
import type { Slice } from "./context";
import { passOn } from "./passOn";

export type EditorSlice = Pick<AppStore, "openEditor" | "editorTakePending" | "onEditorOpen" | "readEditorFile" | "writeEditorFile" | "announceEditorSaved">;

export const editorSlice: Slice<EditorSlice> =
  ({ backend }) =>
  () => ({
    ...passOn(backend, ["openEditor", "editorTakePending", "onEditorOpen"]),
    readEditorFile(t) {
      return t.side === "remote" ? backend.remoteReadText(t.sessionId ?? "", t.path) : backend.localReadText(t.path);
    },
    writeEditorFile(t, content, expected) {
      const modified = expected ? expected.modified : null;
      const size = expected ? expected.size : null;
      return t.side === "remote"
        ? backend.remoteWriteText(t.sessionId ?? "", t.path, content, modified, size)
        : backend.localWriteText(t.path, content, modified, size);
    },
    async announceEditorSaved(t) {
      await backend.emitTo("main", "editor-saved", { tabId: t.tabId, side: t.side }).catch(() => undefined);
    },
  });
