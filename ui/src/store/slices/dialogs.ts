// Dialogs and toasts: one dialog at a time answered through a promise, toasts that go by
// themselves (errors after 8 seconds, others after 4), and which of the page's windows are open
// (the Site Manager, the Settings, the AI connections, the viewer, a tool).
import type { AppStore } from "../types";
import type { Slice } from "./context";

const ERROR_TOAST_MS = 8000;
const OTHER_TOAST_MS = 4000;

export type DialogsSlice = Pick<
  AppStore,
  | "dialog"
  | "toasts"
  | "viewer"
  | "siteManagerOpen"
  | "settingsOpen"
  | "aiSettingsOpen"
  | "tool"
  | "toast"
  | "dismissToast"
  | "showDialog"
  | "closeDialog"
  | "setSiteManagerOpen"
  | "setSettingsOpen"
  | "setAiSettingsOpen"
  | "openViewer"
  | "closeViewer"
  | "openTool"
  | "closeTool"
>;

export const dialogsSlice: Slice<DialogsSlice> = () => (set, get) => {
  let toastCounter = 0;
  return {
    dialog: null,
    toasts: [],
    viewer: null,
    siteManagerOpen: false,
    settingsOpen: false,
    aiSettingsOpen: false,
    tool: null,

    toast(kind, text) {
      toastCounter += 1;
      const id = toastCounter;
      set((s) => ({ toasts: [...s.toasts, { id, kind, text }] }));
      setTimeout(() => get().dismissToast(id), kind === "error" ? ERROR_TOAST_MS : OTHER_TOAST_MS);
      return id;
    },
    dismissToast(id) {
      set((s) => ({ toasts: s.toasts.filter((t) => t.id !== id) }));
    },
    // One dialog at a time: a dialog that is replaced or closed without an answer answers null,
    // so no action waits for ever on it.
    showDialog(request) {
      get().dialog?.resolve(null);
      return new Promise((resolve) => {
        let answered = false;
        const once = (answer: unknown) => {
          if (answered) return;
          answered = true;
          resolve(answer);
        };
        set({ dialog: { request, resolve: once } });
      });
    },
    closeDialog() {
      get().dialog?.resolve(null);
      set({ dialog: null });
    },
    setSiteManagerOpen: (open) => set({ siteManagerOpen: open }),
    setSettingsOpen: (open) => set({ settingsOpen: open }),
    setAiSettingsOpen: (open) => set({ aiSettingsOpen: open }),
    openViewer: (items, index) => set({ viewer: { items, index } }),
    closeViewer: () => set({ viewer: null }),
    openTool: (request) => set({ tool: request }),
    closeTool: () => set({ tool: null }),
  };
};
