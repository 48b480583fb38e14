// The main window's one page store and the hook screens read slices of it with.
import { useStore } from "zustand";
import { createAppStore, type AppStore } from "../store/appStore";
import { api } from "../api";

export const appStore = createAppStore(api);

export function useApp<T>(select: (s: AppStore) => T): T {
  return useStore(appStore, select);
}
