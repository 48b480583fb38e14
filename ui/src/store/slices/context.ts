// What the store's slices share: the back end, the hand-overs one slice gives the others (filled in
// by the slice that owns each while the store is made, used only after that), the small tab
// helpers every slice reads tabs with, and how an event stream is applied in groups.
import type { StateCreator } from "zustand/vanilla";
import { errorText } from "../../errors";
import type { EngineEvent, LogRecord, TransferJob } from "../../generated/commands";
import type { StoreBackend } from "../backend";
import type { AppStore, PaneView, SessionTab, Side } from "../types";

export const FRAME_MS = 16;

// A slice: the part of AppStore it owns, made over the shared context.
export type Slice<Part> = (ctx: StoreContext) => StateCreator<AppStore, [], [], Part>;

export interface Grouped<T> {
  push(item: T): void;
  flush(): void;
}

export interface StoreContext {
  backend: StoreBackend;
  // From the tabs slice: a fresh tab over a local side; the views to list again after a job.
  makeTab(local: PaneView): SessionTab;
  refreshFor(job: TransferJob): void;
  // From the queue slice: the engine's events in groups, and a reload of the whole queue.
  engineEvents: Grouped<EngineEvent>;
  loadQueue(): Promise<void>;
  // From the logs slice: the log's records in groups.
  logRecords: Grouped<LogRecord>;
}

const notYet = (what: string) => () => {
  throw new Error(`the store's ${what} is not made yet`);
};

export function newContext(backend: StoreBackend): StoreContext {
  return {
    backend,
    makeTab: notYet("tabs slice"),
    refreshFor: notYet("tabs slice"),
    engineEvents: { push: notYet("queue slice"), flush: notYet("queue slice") },
    loadQueue: notYet("queue slice"),
    logRecords: { push: notYet("logs slice"), flush: notYet("logs slice") },
  };
}

export function newPaneView(start = ""): PaneView {
  return { path: start, home: start, listing: null, loading: false, error: null };
}

type Get = () => AppStore;
type Set = Parameters<StateCreator<AppStore>>[0];

// Reading and changing tabs, as every slice does it.
export function tabTools(get: Get, set: Set) {
  const tab = (id: string) => get().tabs.find((t) => t.id === id);
  const updateTab = (id: string, change: (t: SessionTab) => SessionTab) =>
    set((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? change(t) : t)) }));
  const setSide = (id: string, side: Side, change: (p: PaneView) => PaneView) =>
    updateTab(id, (t) => ({ ...t, [side]: change(t[side]) }));
  const errorToast = (err: unknown) => {
    get().toast("error", errorText(err));
  };
  // The session tab of a side: the tab itself for its remote side; for the local side the tab named
  // by localSource (none when it is gone) or none (this computer).
  const sessionTabOf = (t: SessionTab, side: Side): SessionTab | null => {
    if (side === "remote") return t;
    return t.localSource ? (tab(t.localSource) ?? null) : null;
  };
  return { tab, updateTab, setSide, errorToast, sessionTabOf };
}

export const disconnected = (t: SessionTab): SessionTab => ({
  ...t,
  sessionId: null,
  status: "disconnected",
  stage: "",
  remote: newPaneView(),
  features: null,
});

// Applies a stream of items in groups: an item that comes while nothing waits is applied at once,
// later ones wait for the next frame and go together; flush applies what waits now.
export function inGroups<T>(apply: (items: T[]) => void): Grouped<T> {
  let waiting: T[] = [];
  let timer: ReturnType<typeof setTimeout> | null = null;
  const flush = () => {
    if (waiting.length === 0) return;
    const items = waiting;
    waiting = [];
    apply(items);
  };
  const tick = () => {
    timer = null;
    if (waiting.length === 0) return;
    flush();
    timer = setTimeout(tick, FRAME_MS);
  };
  return {
    push(item: T) {
      if (timer === null) {
        apply([item]);
        timer = setTimeout(tick, FRAME_MS);
      } else waiting.push(item);
    },
    flush,
  };
}
