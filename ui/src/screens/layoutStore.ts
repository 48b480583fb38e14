// LayoutStore: how many file panes the desktop layout shows (2, 3 or 4, remembered under
// "zav.panes") and which open tab's site panes 3 and 4 show. Unreadable or unwritable storage
// gives the default and skips the write.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";

export interface LayoutStore {
  paneCount: number;
  extra: [string | null, string | null];
  setPaneCount(n: number): void;
  setExtra(slot: 0 | 1, tabId: string | null): void;
}

export const clampPanes = (n: number) => (Number.isFinite(n) ? Math.min(4, Math.max(2, Math.round(n))) : 2);

export function storedPaneCount(storage: Pick<Storage, "getItem"> | undefined): number {
  try {
    const text = storage?.getItem("zav.panes");
    return text == null ? 2 : clampPanes(Number(JSON.parse(text)));
  } catch {
    return 2;
  }
}

const storage = (): Storage | undefined => {
  try {
    return globalThis.localStorage;
  } catch {
    return undefined;
  }
};

export const layoutStore = createStore<LayoutStore>()((set) => ({
  paneCount: storedPaneCount(storage()),
  extra: [null, null],
  setPaneCount(n) {
    const paneCount = clampPanes(n);
    try {
      storage()?.setItem("zav.panes", JSON.stringify(paneCount));
    } catch {
      // Not remembered this time; the layout still changes.
    }
    set({ paneCount });
  },
  setExtra(slot, tabId) {
    set((s) => {
      const extra: [string | null, string | null] = [...s.extra];
      extra[slot] = tabId;
      return { extra };
    });
  },
}));

export const useLayout = <T,>(select: (s: LayoutStore) => T): T => useStore(layoutStore, select);
