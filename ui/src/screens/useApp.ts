// The main window's one page store and the hook screens read slices of it with.
import { useStore } from "zustand";
import { createAppStore, type AppStore } from "../store/appStore";
import { apiBackend } from "../store/apiBackend";

export const appStore = createAppStore(apiBackend);

export function useApp<T>(select: (s: AppStore) => T): T {
  return useStore(appStore, select);
}
