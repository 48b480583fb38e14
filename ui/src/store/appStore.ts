// AppStore: the page's one source of truth for its window (each window loads its own page, so each
// has its own store). It changes only from command answers and back-end events ("engine", "log"):
// screens read slices of it and call its actions, and only the actions call the back end.
//
// Every change replaces the records it touches (a tab, a map), so a screen holding an old record
// keeps a consistent one; actions that await look their tab up again afterwards.
//
// The store is made of slices (store/slices, each with its own tests): tabs and navigation, the
// queue, the logs, dialogs and toasts, the organisation, terminals, the desktop shell and the
// editor's files; this file adds start-up (the settings,
// the saved sites and the protocol table) and puts them together.
import { createStore, type StateCreator, type StoreApi } from "zustand/vanilla";
import { errorText } from "../errors";
import type { StoreBackend } from "./backend";
import { newContext, newPaneView, type StoreContext } from "./slices/context";
import { dialogsSlice } from "./slices/dialogs";
import { editorSlice } from "./slices/editor";
import { LOG_LIMIT, logsSlice } from "./slices/logs";
import { orgSlice } from "./slices/org";
import { queueSlice } from "./slices/queue";
import { shellSlice } from "./slices/shell";
import { tabsSlice } from "./slices/tabs";
import { terminalSlice } from "./slices/terminal";
import type { AppStore } from "./types";

export type * from "./types";
export { LOG_LIMIT, newPaneView };

type StartSlice = Pick<AppStore, "ready" | "settings" | "profiles" | "protocols" | "init" | "reloadProfiles" | "reloadSettings">;

const startSlice =
  (ctx: StoreContext): StateCreator<AppStore, [], [], StartSlice> =>
  (set, get) => {
    const { backend } = ctx;
    let initPromise: Promise<void> | null = null;
    const errorToast = (err: unknown) => get().toast("error", errorText(err));
    return {
      ready: false,
      settings: null,
      profiles: [],
      protocols: [],

      init() {
        if (initPromise) return initPromise;
        initPromise = (async () => {
          // Listening first: what happens while the lists load is kept, not lost between the two.
          await backend.onEngine((event) => ctx.engineEvents.push(event));
          await backend.onLog((record) => ctx.logRecords.push(record));
          const [protocols, settings, profiles, home, , logs] = await Promise.all([
            backend.appInfo().then(
              (info) => info.protocols,
              () => [],
            ),
            backend.getSettings(),
            backend.listProfiles(),
            backend.localHome().catch(() => "/"),
            ctx.loadQueue(),
            backend.getLogs(),
          ]);
          const first = ctx.makeTab(newPaneView(home));
          ctx.logRecords.flush();
          const lastSeq = logs.length > 0 ? logs[logs.length - 1].seq : -1;
          set((s) => ({
            protocols,
            settings,
            profiles,
            tabs: [first],
            activeTabId: first.id,
            logs: [...logs, ...s.logs.filter((r) => r.seq > lastSeq)].slice(-LOG_LIMIT),
            ready: true,
          }));
          await get().navigate(first.id, "local", home);
        })();
        return initPromise;
      },
      async reloadProfiles() {
        try {
          set({ profiles: await backend.listProfiles() });
        } catch (err) {
          errorToast(err);
        }
      },
      async reloadSettings() {
        try {
          set({ settings: await backend.getSettings() });
        } catch (err) {
          errorToast(err);
        }
      },
    };
  };

export function createAppStore(backend: StoreBackend): StoreApi<AppStore> {
  const ctx = newContext(backend);
  return createStore<AppStore>()((...a) => ({
    ...startSlice(ctx)(...a),
    ...dialogsSlice(ctx)(...a),
    ...logsSlice(ctx)(...a),
    ...queueSlice(ctx)(...a),
    ...tabsSlice(ctx)(...a),
    ...orgSlice(ctx)(...a),
    ...terminalSlice(ctx)(...a),
    ...shellSlice(ctx)(...a),
    ...editorSlice(ctx)(...a),
  }));
}
