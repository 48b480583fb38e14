// AppStore: the page's one source of truth for its window (each window loads its own page, so each
// has its own store). It changes only from command answers and back-end events ("engine", "log"):
// screens read slices of it and call its actions, and only the actions call the back end.
//
// Every change replaces the records it touches (a tab, a map), so a screen holding an old record
// keeps a consistent one; actions that await look their tab up again afterwards. Progress events
// change one entry of `progress` and never the job records, so the queue's rows do not re-render
// for them. A reload of the queue (after the relay's gap event, a lagged receiver) keeps the jobs
// that events changed while the list was on its way.
//
// Events come in bursts (a busy queue sends hundreds a second): the engine's and the log's are
// applied in groups, at most one store change per frame (a lone event at once), so the job map is
// copied and the screens' selectors run once per group rather than once per event. A finished
// transfer lists its folder again, but one folder at most once at a time and then after a pause.
import type { ViewerItem } from "../screens/media";
import { createStore, type StoreApi } from "zustand/vanilla";
import type { EngineEvent, JobState, LogRecord, ProtocolInfo, SessionFeatures, TransferJob } from "../generated/commands";
import { errorText, isCommandError } from "../errors";
import { joinLocalPath, joinRemotePath } from "../format";
import type {
  AnswerOr,
  EntryView,
  FolderListing,
  InboxView,
  NewTransferView,
  OrgMessageView,
  OrgStatusView,
  ProfileView,
  SettingsView,
  StoreBackend,
} from "./backend";

export const LOG_LIMIT = 5000;
const ERROR_TOAST_MS = 8000;
const FRAME_MS = 16;
const REFRESH_PAUSE_MS = 500;
const OTHER_TOAST_MS = 4000;

export type Side = "local" | "remote";
export type TabStatus = "disconnected" | "connecting" | "connected" | "error";
export type ToastKind = "error" | "info" | "success";

export interface PaneView {
  path: string;
  home: string;
  listing: FolderListing | null;
  loading: boolean;
  error: string | null;
}

export interface SessionTab {
  id: string;
  profileId: string | null;
  sessionId: string | null;
  status: TabStatus;
  stage: string;
  title: string;
  error: string | null;
  local: PaneView;
  remote: PaneView;
  localSource: string | null;
  savedLocal: PaneView | null;
  // What the connected session can do (null while not connected): screens offer by these, not by protocol.
  features: SessionFeatures | null;
}

export interface JobProgress {
  done: number;
  total: number | null;
  speed: number;
}

export interface Toast {
  id: number;
  kind: ToastKind;
  text: string;
}

export interface DialogRequest {
  kind: string;
  [key: string]: unknown;
}
export interface OpenDialog {
  request: DialogRequest;
  resolve: (answer: unknown) => void;
}

export interface ToolRequest {
  kind: string;
  [key: string]: unknown;
}

export interface SiteClipboard {
  profileId: string;
  siteName: string;
  entries: EntryView[];
}

export interface Viewer {
  items: ViewerItem[];
  index: number;
}

export interface AppState {
  ready: boolean;
  settings: AnswerOr<"get_settings", SettingsView> | null;
  profiles: ProfileView[];
  // The back end's protocol table (app_info): ports and allowed options; empty until it answered.
  protocols: ProtocolInfo[];
  tabs: SessionTab[];
  activeTabId: string;
  jobs: Record<string, TransferJob>;
  progress: Record<string, JobProgress>;
  logs: LogRecord[];
  dialog: OpenDialog | null;
  toasts: Toast[];
  viewer: Viewer | null;
  siteManagerOpen: boolean;
  settingsOpen: boolean;
  aiSettingsOpen: boolean;
  conflictDismissed: Record<string, true>;
  siteClipboard: SiteClipboard | null;
  tool: ToolRequest | null;
  org: OrgStatusView | null;
  inbox: InboxView;
}

export interface SidePlace {
  tabId: string;
  side: Side;
}

export interface AppActions {
  init(): Promise<void>;
  toast(kind: ToastKind, text: string): number;
  dismissToast(id: number): void;
  showDialog(request: DialogRequest): Promise<unknown>;
  closeDialog(): void;
  reloadProfiles(): Promise<void>;
  reloadSettings(): Promise<void>;
  setSiteManagerOpen(open: boolean): void;
  setSettingsOpen(open: boolean): void;
  setAiSettingsOpen(open: boolean): void;
  openViewer(items: ViewerItem[], index: number): void;
  closeViewer(): void;
  openTool(request: ToolRequest): void;
  closeTool(): void;
  newTab(): string;
  closeTab(id: string): Promise<void>;
  setActiveTab(id: string): void;
  connectTab(tabId: string, siteId: string, secret?: string | null, remember?: boolean): Promise<void>;
  disconnectTab(id: string): Promise<void>;
  reconnectDevices(): Promise<void>;
  setLocalSource(tabId: string, sourceId: string | null): Promise<void>;
  navigate(tabId: string, side: Side, path: string): Promise<void>;
  refresh(tabId: string, side: Side): Promise<void>;
  enqueue(tabId: string, side: Side, entries: EntryView[], folder?: string, sourceIsLocal?: boolean): Promise<void>;
  sendFiles(from: SidePlace, to: SidePlace & { dir: string }, entries: EntryView[], sourceIsLocal?: boolean): Promise<void>;
  copyToSite(tabId: string, entries: EntryView[]): void;
  pasteToSite(tabId: string, folder?: string): Promise<void>;
  handleEngine(event: EngineEvent): void;
  handleEngineEvents(events: EngineEvent[]): void;
  reloadQueue(): Promise<void>;
  resolveConflict(id: string, policy: string, applyToAll: boolean): Promise<void>;
  dismissConflict(id: string): void;
  clearLogs(): Promise<void>;
  loadOrg(): Promise<void>;
  levelOf(siteId: string | null | undefined): string | null;
  loadInbox(): Promise<void>;
  messageArrived(message: OrgMessageView): void;
  sendMessage(body: string): Promise<void>;
  markInboxRead(): Promise<void>;
  orgBlocked(reason: string): Promise<void>;
}

export type AppStore = AppState & AppActions;

export function newPaneView(start = ""): PaneView {
  return { path: start, home: start, listing: null, loading: false, error: null };
}

const FINAL_STATES: ReadonlySet<JobState> = new Set(["completed", "failed", "cancelled"]);
const LIVE_STATES: ReadonlySet<JobState> = new Set(["active", "verifying"]);

const initialState = (): AppState => ({
  ready: false,
  settings: null,
  profiles: [],
  protocols: [],
  tabs: [],
  activeTabId: "",
  jobs: {},
  progress: {},
  logs: [],
  dialog: null,
  toasts: [],
  viewer: null,
  siteManagerOpen: false,
  settingsOpen: false,
  aiSettingsOpen: false,
  conflictDismissed: {},
  siteClipboard: null,
  tool: null,
  org: null,
  inbox: { messages: [], unread: 0 },
});

// Applies a stream of items in groups: an item that comes while nothing waits is applied at once,
// later ones wait for the next frame and go together; flush applies what waits now.
function inGroups<T>(apply: (items: T[]) => void) {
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

function lastSegment(path: string): string {
  const parts = path.split("/").filter((p) => p !== "");
  return parts.at(-1) ?? path;
}

export function createAppStore(backend: StoreBackend): StoreApi<AppStore> {
  let tabCounter = 0;
  let toastCounter = 0;
  let initPromise: Promise<void> | null = null;
  // For each queue list on its way: the jobs events changed meanwhile (null: removed).
  const listsOnTheirWay = new Set<Map<string, TransferJob | null>>();
  let listsAsked = 0;
  let listApplied = 0;
  // Device reconnects: the tabs being reconnected, and when the sites were last reloaded for them.
  const reconnecting = new Set<string>();
  let sitesReloadedAt = 0;

  return createStore<AppStore>()((set, get) => {
    const tab = (id: string) => get().tabs.find((t) => t.id === id);
    const updateTab = (id: string, change: (t: SessionTab) => SessionTab) =>
      set((s) => ({ tabs: s.tabs.map((t) => (t.id === id ? change(t) : t)) }));
    const setSide = (id: string, side: Side, change: (p: PaneView) => PaneView) =>
      updateTab(id, (t) => ({ ...t, [side]: change(t[side]) }));
    const errorToast = (err: unknown) => {
      get().toast("error", errorText(err));
    };
    const makeTab = (local: PaneView): SessionTab => {
      tabCounter += 1;
      return {
        id: `tab-${tabCounter}`,
        profileId: null,
        sessionId: null,
        status: "disconnected",
        stage: "",
        title: "New tab",
        error: null,
        local,
        remote: newPaneView(),
        localSource: null,
        savedLocal: null,
        features: null,
      };
    };
    // The tab's own local side (not another site shown there).
    const ownLocal = (t: SessionTab) => t.savedLocal ?? t.local;
    // The session tab of a side: the tab itself for its remote side; for the local side the tab named
    // by localSource (none when it is gone) or none (this computer).
    const sessionTabOf = (t: SessionTab, side: Side): SessionTab | null => {
      if (side === "remote") return t;
      return t.localSource ? (tab(t.localSource) ?? null) : null;
    };
    const disconnected = (t: SessionTab): SessionTab => ({
      ...t,
      sessionId: null,
      status: "disconnected",
      stage: "",
      remote: newPaneView(),
      features: null,
    });
    // Tabs showing this tab's site on their local side go back to this computer.
    const releaseShownBy = async (id: string) => {
      for (const other of get().tabs.filter((t) => t.localSource === id)) await get().setLocalSource(other.id, null);
    };
    const touch = (id: string, job: TransferJob | null) => {
      for (const touched of listsOnTheirWay) touched.set(id, job);
    };
    const engineEvents = inGroups<EngineEvent>((events) => get().handleEngineEvents(events));
    const logRecords = inGroups<LogRecord>((records) =>
      set((s) => ({ logs: [...s.logs.slice(Math.max(0, s.logs.length + records.length - LOG_LIMIT)), ...records].slice(-LOG_LIMIT) })),
    );
    // Replaces the jobs with the queue's list. What events said while the list was on its way is
    // newer than the list, unless the list holds a later version of that job; a list that comes back
    // after a later one is dropped. Failures go to the caller.
    const loadQueue = async () => {
      const asked = ++listsAsked;
      const touched = new Map<string, TransferJob | null>();
      listsOnTheirWay.add(touched);
      let listed: TransferJob[];
      try {
        listed = await backend.queueList();
      } finally {
        // Events that wait for their frame are older than what comes after the list.
        engineEvents.flush();
        listsOnTheirWay.delete(touched);
      }
      if (asked < listApplied) return;
      listApplied = asked;
      const jobs: Record<string, TransferJob> = {};
      for (const job of listed) jobs[job.id] = job;
      for (const [id, job] of touched) {
        if (job === null) delete jobs[id];
        else if (!jobs[id] || jobs[id].version <= job.version) jobs[id] = job;
      }
      set((s) => {
        const progress: Record<string, JobProgress> = {};
        for (const [id, p] of Object.entries(s.progress))
          if (jobs[id] && LIVE_STATES.has(jobs[id].state)) progress[id] = p;
        return { jobs, progress };
      });
    };
    // The newest listing asked for per side: an older one that answers later is dropped, so a
    // refresh after a change is never overwritten by a listing made before it.
    const listingSeq = new Map<string, number>();
    // One listing of a side at a time: a refresh asked for meanwhile runs once after it, after a pause.
    const refreshing = new Map<string, { again: boolean }>();
    const refreshSoon = (tabId: string, side: Side) => {
      const key = `${tabId} ${side}`;
      const running = refreshing.get(key);
      if (running) {
        running.again = true;
        return;
      }
      const state = { again: false };
      refreshing.set(key, state);
      void (async () => {
        try {
          do {
            state.again = false;
            await get().refresh(tabId, side);
            if (state.again) await new Promise((r) => setTimeout(r, REFRESH_PAUSE_MS));
          } while (state.again);
        } finally {
          refreshing.delete(key);
        }
      })();
    };
    // After a job finished: the views that show its result list their folder again.
    const refreshFor = (job: TransferJob) => {
      for (const t of get().tabs) {
        if (job.direction === "copy") {
          if (t.profileId === job.dest_profile_id && t.sessionId) refreshSoon(t.id, "remote");
        } else if (t.profileId === job.profile_id) {
          if (job.direction === "upload" && t.sessionId) refreshSoon(t.id, "remote");
          if (job.direction === "download") refreshSoon(t.id, "local");
        }
      }
    };
    // A side of a transfer must be a connected site; the error toast when it is not.
    const notConnected = (t: SessionTab | null): string | null => {
      if (!t) return null;
      if (t.profileId && t.sessionId && t.status === "connected") return null;
      return t.profileId ? `Connect to ${t.title} first.` : "Connect to a server first.";
    };
    const queue = async (items: NewTransferView[]) => {
      try {
        await backend.queueAdd(items);
        return true;
      } catch (err) {
        errorToast(err);
        return false;
      }
    };

    return {
      ...initialState(),

      init() {
        if (initPromise) return initPromise;
        initPromise = (async () => {
          // Listening first: what happens while the lists load is kept, not lost between the two.
          await backend.onEngine((event) => engineEvents.push(event));
          await backend.onLog((record) => logRecords.push(record));
          const [protocols, settings, profiles, home, , logs] = await Promise.all([
            backend.appInfo().then(
              (info) => info.protocols,
              () => [],
            ),
            backend.getSettings(),
            backend.listProfiles(),
            backend.localHome().catch(() => "/"),
            loadQueue(),
            backend.getLogs(),
          ]);
          const first = makeTab(newPaneView(home));
          logRecords.flush();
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
      setSiteManagerOpen: (open) => set({ siteManagerOpen: open }),
      setSettingsOpen: (open) => set({ settingsOpen: open }),
      setAiSettingsOpen: (open) => set({ aiSettingsOpen: open }),
      openViewer: (items, index) => set({ viewer: { items, index } }),
      closeViewer: () => set({ viewer: null }),
      openTool: (request) => set({ tool: request }),
      closeTool: () => set({ tool: null }),

      newTab() {
        const active = tab(get().activeTabId);
        const created = makeTab(active ? { ...ownLocal(active) } : newPaneView("/"));
        set((s) => ({ tabs: [...s.tabs, created], activeTabId: created.id }));
        return created.id;
      },

      async closeTab(id) {
        const closing = tab(id);
        if (!closing) return;
        if (closing.sessionId) await backend.disconnect(closing.sessionId).catch(() => {});
        await releaseShownBy(id);
        const left = get().tabs.filter((t) => t.id !== id);
        const current = tab(id) ?? closing;
        if (left.length === 0) {
          const replacement = makeTab({ ...ownLocal(current) });
          set({ tabs: [replacement], activeTabId: replacement.id });
          return;
        }
        const activeTabId = get().activeTabId === id ? left[left.length - 1].id : get().activeTabId;
        set({ tabs: left, activeTabId });
      },

      setActiveTab(id) {
        set({ activeTabId: id });
      },

      // Opens a session for the tab. Each await is followed by a look at the tab again: a Cancel
      // (disconnectTab), a second connect or a closed tab ends this attempt, and a session that still
      // arrives is closed at once.
      async connectTab(tabId, siteId, secret = null, remember = false) {
        const site = get().profiles.find((p) => p.id === siteId);
        const start = tab(tabId);
        if (!site || !start) return;
        if (start.sessionId) await backend.disconnect(start.sessionId).catch(() => {});
        if (site.protocol === "ftp" && !site.managed) {
          const go = await get().showDialog({
            kind: "confirm",
            title: "Unencrypted connection",
            message: `Plain FTP sends your password and files across the network without encryption. Anyone on the network path can read them.\n\nUse SFTP or FTPS if ${site.host} supports it.`,
            confirmLabel: "Connect anyway",
            danger: true,
          });
          if (!go) {
            // Its old session was closed above: the tab must not go on naming it.
            if (start.sessionId) {
              updateTab(tabId, disconnected);
              await releaseShownBy(tabId);
            }
            return;
          }
        }
        updateTab(tabId, (t) => ({
          ...t,
          profileId: site.id,
          sessionId: null,
          features: null,
          status: "connecting",
          stage: site.managed ? "Connecting…" : `Connecting to ${site.host}:${site.port}…`,
          title: site.name,
          error: null,
          remote: newPaneView(),
        }));
        const stillOurs = () => {
          const t = tab(tabId);
          return t && t.status === "connecting" && t.profileId === site.id ? t : null;
        };
        let typed = secret;
        let keep = remember;
        // A rejected login the user then gave up on: the tab keeps saying why, with Reconnect.
        let rejected: unknown = null;
        for (let attempt = 0; attempt < 4; attempt++) {
          if (!stillOurs()) return;
          try {
            const answer = await backend.connect(site.id, typed, keep);
            if (!stillOurs()) {
              await backend.disconnect(answer.session_id).catch(() => {});
              return;
            }
            updateTab(tabId, (t) => ({
              ...t,
              sessionId: answer.session_id,
              features: answer.features,
              status: "connected",
              stage: site.managed ? site.name : answer.label,
              error: null,
              remote: { ...t.remote, home: answer.home },
            }));
            const localStart = site.local_path?.trim();
            if (localStart) await get().navigate(tabId, "local", localStart);
            await get().navigate(tabId, "remote", answer.home);
            return;
          } catch (err) {
            const code = isCommandError(err) ? err.code : "";
            const hostPort = `${site.host}:${site.port}`;
            if (code === "AUTH_HOSTKEY_UNKNOWN" && isCommandError(err) && err.fingerprint && err.algorithm) {
              const trusted = await get().showDialog({
                kind: "hostkey",
                host: hostPort,
                algorithm: err.algorithm,
                fingerprint: err.fingerprint,
              });
              if (!trusted) break;
              if (!stillOurs()) return;
              try {
                await backend.trustHostKey(site.host ?? "", site.port ?? 0, err.algorithm, err.fingerprint);
              } catch (trustErr) {
                // The key was not stored: connecting again would only ask again, so the tab says why.
                if (stillOurs()) updateTab(tabId, (t) => ({ ...t, status: "error", stage: "", error: errorText(trustErr) }));
                return;
              }
              updateTab(tabId, (t) => ({ ...t, stage: "Host key trusted. Authenticating…" }));
              continue;
            }
            if (code === "AUTH_HOSTKEY_MISMATCH") {
              await get().showDialog({
                kind: "mismatch",
                host: hostPort,
                message: isCommandError(err) ? err.message : "",
                fingerprint: (isCommandError(err) && err.fingerprint) || "",
              });
              if (!stillOurs()) return;
              updateTab(tabId, (t) => ({
                ...t,
                status: "error",
                stage: "",
                error: "Host key changed. Connection refused for your safety.",
              }));
              return;
            }
            const loginByPassword = site.auth?.type !== "key_file" && site.auth?.type !== "agent";
            if (code === "AUTH_PASSWORD_REQUIRED" || (code === "AUTH_FAILED" && attempt < 3 && loginByPassword)) {
              const failed = code === "AUTH_FAILED";
              if (failed) rejected = err;
              const given = (await get().showDialog({
                kind: "password",
                title: failed ? "Login failed" : `Password for ${site.name}`,
                label: failed
                  ? `The server rejected the credentials for ${site.username}@${site.host}. Enter the password again.`
                  : `Enter the password for ${site.username}@${site.host}.`,
                allowRemember: site.auth?.type === "password",
              })) as { secret: string; remember: boolean } | null;
              if (!given) break;
              typed = given.secret;
              keep = given.remember;
              if (stillOurs()) updateTab(tabId, (t) => ({ ...t, stage: "Authenticating…" }));
              continue;
            }
            if (!stillOurs()) return;
            updateTab(tabId, (t) => ({
              ...t,
              status: "error",
              stage: "",
              error: errorText(err),
            }));
            return;
          }
        }
        if (stillOurs())
          updateTab(tabId, (t) =>
            rejected ? { ...t, status: "error", stage: "", error: errorText(rejected) } : { ...t, status: "disconnected", stage: "", error: null },
          );
        await get().reloadProfiles();
      },

      async disconnectTab(id) {
        const t = tab(id);
        if (!t) return;
        if (t.sessionId) await backend.disconnect(t.sessionId).catch(() => {});
        updateTab(id, disconnected);
        await releaseShownBy(id);
      },

      // Every 10 seconds (the main window's timer): device tabs in "error" connect again, to the
      // same user's device that says it is online when there is one. The saved sites are reloaded
      // at most every 30 seconds while any device tab is failing.
      async reconnectDevices() {
        const siteOf = (id: string | null) => get().profiles.find((p) => p.id === id);
        const failing = get().tabs.filter((t) => t.status === "error" && siteOf(t.profileId)?.protocol === "device");
        if (failing.length === 0) return;
        if (Date.now() - sitesReloadedAt > 30_000) {
          sitesReloadedAt = Date.now();
          try {
            set({ profiles: await backend.listProfiles() });
          } catch {
            // The next round tries again.
          }
        }
        await Promise.all(
          failing.map(async (t) => {
            const user = siteOf(t.profileId)?.username;
            const online = get().profiles.find((p) => p.protocol === "device" && p.username === user && (p.notes ?? "").endsWith("online"));
            const site = online ?? siteOf(t.profileId);
            // The tab as it is now: while the sites were reloading the user may have connected it.
            if (tab(t.id)?.status !== "error") return;
            if (!site || site.protocol !== "device" || reconnecting.has(t.id)) return;
            reconnecting.add(t.id);
            const folder = t.remote.path;
            try {
              await get().connectTab(t.id, site.id);
              if (tab(t.id)?.status !== "connected") return;
              if (folder && folder !== "/") await get().navigate(t.id, "remote", folder);
              for (const shower of get().tabs.filter((x) => x.localSource === t.id)) await get().refresh(shower.id, "local");
            } finally {
              reconnecting.delete(t.id);
            }
          }),
        );
      },

      async setLocalSource(tabId, sourceId) {
        const t = tab(tabId);
        if (!t || t.localSource === sourceId) return;
        if (sourceId !== null) {
          const source = tab(sourceId);
          if (!source || !source.sessionId || source.status !== "connected") return;
          const folder = source.remote.path || source.remote.home || "/";
          const pane = { ...newPaneView(source.remote.home || "/"), path: folder };
          updateTab(tabId, (x) => ({ ...x, savedLocal: x.savedLocal ?? x.local, localSource: sourceId, local: pane }));
          await get().navigate(tabId, "local", folder);
          return;
        }
        const restored = t.savedLocal ?? newPaneView("/");
        updateTab(tabId, (x) => ({ ...x, local: restored, localSource: null, savedLocal: null }));
        if (restored.path) await get().navigate(tabId, "local", restored.path);
      },

      async navigate(tabId, side, path) {
        const t = tab(tabId);
        if (!t) return;
        const session = sessionTabOf(t, side);
        if (session && !session.sessionId) return;
        const key = `${tabId} ${side}`;
        const seq = (listingSeq.get(key) ?? 0) + 1;
        listingSeq.set(key, seq);
        setSide(tabId, side, (p) => ({ ...p, loading: true, error: null }));
        try {
          const listing = session?.sessionId
            ? await backend.remoteList(session.sessionId, path)
            : await backend.localList(path);
          if (listingSeq.get(key) !== seq) return;
          setSide(tabId, side, (p) => ({ ...p, path: listing.path, listing, loading: false, error: null }));
        } catch (err) {
          if (listingSeq.get(key) !== seq) return;
          setSide(tabId, side, (p) => ({ ...p, loading: false, error: errorText(err) }));
          if (session && isCommandError(err) && err.code === "CONNECTION")
            updateTab(session.id, (x) => ({ ...x, status: "error", error: `Connection lost: ${err.message}` }));
        }
      },

      async refresh(tabId, side) {
        const t = tab(tabId);
        if (t && t[side].path) await get().navigate(tabId, side, t[side].path);
      },

      async enqueue(tabId, side, entries, folder, sourceIsLocal = false) {
        const t = tab(tabId);
        if (!t) return;
        const other: Side = side === "local" ? "remote" : "local";
        await get().sendFiles(
          { tabId, side },
          { tabId, side: other, dir: folder ?? t[other].path },
          entries,
          sourceIsLocal,
        );
      },

      async sendFiles(from, to, entries, sourceIsLocal = false) {
        const fromTab = tab(from.tabId);
        const toTab = tab(to.tabId);
        if (!fromTab || !toTab) return;
        const source = sourceIsLocal ? null : sessionTabOf(fromTab, from.side);
        const dest = sessionTabOf(toTab, to.side);
        for (const side of [source, dest]) {
          const problem = notConnected(side);
          if (problem) {
            get().toast("error", problem);
            return;
          }
        }
        if (!source && !dest) {
          get().toast("error", "Connect to a server first.");
          return;
        }
        const items: NewTransferView[] = [];
        let skipped = 0;
        for (const entry of entries) {
          if (entry.kind === "symlink" || entry.kind === "other") {
            skipped += 1;
            continue;
          }
          const isDir = entry.kind === "dir";
          const size = isDir ? null : (entry.size ?? null);
          if (source && dest) {
            items.push({
              direction: "copy",
              profile_id: source.profileId!,
              dest_profile_id: dest.profileId!,
              local_path: joinRemotePath(to.dir, entry.name),
              remote_path: entry.path,
              is_dir: isDir,
              size,
            });
          } else if (dest) {
            items.push({
              direction: "upload",
              profile_id: dest.profileId!,
              local_path: entry.path,
              remote_path: joinRemotePath(to.dir, entry.name),
              is_dir: isDir,
              size,
            });
          } else {
            items.push({
              direction: "download",
              profile_id: source!.profileId!,
              local_path: joinLocalPath(to.dir, entry.name),
              remote_path: entry.path,
              is_dir: isDir,
              size,
            });
          }
        }
        if (skipped > 0)
          get().toast("info", `${skipped} link(s) or special file(s) were skipped. Links are not followed.`);
        if (items.length > 0) await queue(items);
      },

      copyToSite(tabId, entries) {
        const t = tab(tabId);
        if (!t || !t.profileId || !t.sessionId) {
          get().toast("error", "Connect to a server first.");
          return;
        }
        const kept = entries.filter((e) => e.kind === "file" || e.kind === "dir");
        if (kept.length === 0) return;
        set({ siteClipboard: { profileId: t.profileId, siteName: t.title, entries: kept } });
        const what = kept.length === 1 ? kept[0].name : `${kept.length} items`;
        get().toast("info", `Copied ${what} from ${t.title}. Open another site and choose Paste.`);
      },

      async pasteToSite(tabId, folder) {
        const clip = get().siteClipboard;
        if (!clip) return;
        const t = tab(tabId);
        if (!t || !t.profileId || !t.sessionId) {
          get().toast("error", "Connect to the site to paste into first.");
          return;
        }
        const target = folder ?? t.remote.path;
        const sameSite = clip.profileId === t.profileId;
        const items: NewTransferView[] = [];
        for (const entry of clip.entries) {
          const destination = joinRemotePath(target, entry.name);
          const isDir = entry.kind === "dir";
          if (sameSite && (destination === entry.path || (isDir && destination.startsWith(`${entry.path}/`)))) {
            get().toast("error", `${entry.name} can't be pasted into itself.`);
            continue;
          }
          items.push({
            direction: "copy",
            profile_id: clip.profileId,
            dest_profile_id: t.profileId,
            local_path: destination,
            remote_path: entry.path,
            is_dir: isDir,
            size: isDir ? null : (entry.size ?? null),
          });
        }
        if (items.length === 0) return;
        const what = items.length === 1 ? lastSegment(items[0].remote_path) : `${items.length} items`;
        if (await queue(items)) get().toast("success", `Copying ${what} from ${clip.siteName} to ${t.title}.`);
      },

      handleEngine(event) {
        get().handleEngineEvents([event]);
      },

      // A group of events in their order, as one store change.
      handleEngineEvents(events) {
        const old = get();
        let jobs = old.jobs;
        let progress = old.progress;
        const jobsToChange = () => (jobs === old.jobs ? (jobs = { ...jobs }) : jobs);
        const progressToChange = () => (progress === old.progress ? (progress = { ...progress }) : progress);
        const finished: TransferJob[] = [];
        for (const event of events) {
          switch (event.type) {
            case "progress": {
              // A late report of a job that has ended would show a stale bar.
              const known = jobs[event.id];
              if (known && FINAL_STATES.has(known.state)) break;
              progressToChange()[event.id] = { done: event.bytes_done, total: event.bytes_total, speed: event.speed_bps ?? 0 };
              break;
            }
            case "job_updated": {
              const job = event.job;
              const before = jobs[job.id];
              touch(job.id, job);
              jobsToChange()[job.id] = job;
              if (!LIVE_STATES.has(job.state) && job.id in progress) delete progressToChange()[job.id];
              if (job.state === "completed" && before?.state !== "completed" && !job.parent_id) finished.push(job);
              break;
            }
            case "jobs_added":
              for (const job of event.jobs) {
                touch(job.id, job);
                jobsToChange()[job.id] = job;
              }
              break;
            case "job_removed": {
              const gone = [event.id, ...Object.values(jobs).filter((j) => j.parent_id === event.id).map((j) => j.id)];
              for (const id of gone) {
                touch(id, null);
                if (id in jobs) delete jobsToChange()[id];
                if (id in progress) delete progressToChange()[id];
              }
              break;
            }
            case "queue_changed":
              // Asked now, so the events after it count as newer than the list.
              void get().reloadQueue();
              break;
          }
        }
        if (jobs !== old.jobs || progress !== old.progress) set({ jobs, progress });
        for (const job of finished) refreshFor(job);
      },

      async reloadQueue() {
        try {
          await loadQueue();
        } catch (err) {
          errorToast(err);
        }
      },

      async resolveConflict(id, policy, applyToAll) {
        try {
          await backend.queueResolveConflict(id, policy, applyToAll);
        } catch (err) {
          errorToast(err);
        }
      },
      dismissConflict(id) {
        set((s) => ({ conflictDismissed: { ...s.conflictDismissed, [id]: true } }));
      },

      async clearLogs() {
        try {
          await backend.clearLogs();
          set({ logs: [] });
        } catch (err) {
          errorToast(err);
        }
      },

      async loadOrg() {
        try {
          set({ org: await backend.orgStatus() });
        } catch (err) {
          errorToast(err);
        }
      },
      levelOf(siteId) {
        const org = get().org;
        if (!siteId || !org) return null;
        return org.levels?.[siteId] ?? null;
      },
      async loadInbox() {
        if (!get().org?.signed_in) return;
        try {
          set({ inbox: await backend.orgMessages(null) });
        } catch {
          // The inbox stays as it was; the next event or reload fills it.
        }
      },
      messageArrived(message) {
        if (get().inbox.messages.some((m) => m.id === message.id)) return;
        set((s) => ({ inbox: { messages: [...s.inbox.messages, message], unread: s.inbox.unread + 1 } }));
        const sender = message.audience === "all" ? `${message.from_name} to everyone` : message.from_name;
        const body = [...message.body].length > 120 ? `${[...message.body].slice(0, 120).join("")}…` : message.body;
        get().toast("info", `${sender}: ${body}`);
      },
      async sendMessage(body) {
        const sent = await backend.orgSendMessage(body);
        set((s) => ({ inbox: { ...s.inbox, messages: [...s.inbox.messages, sent] } }));
      },
      async markInboxRead() {
        const ids = get().inbox.messages.filter((m) => !m.read).map((m) => m.id);
        if (ids.length === 0) return;
        await backend.orgMarkRead(ids).catch(() => {});
        set((s) => ({ inbox: { messages: s.inbox.messages.map((m) => ({ ...m, read: true })), unread: 0 } }));
      },
      async orgBlocked(reason) {
        set((s) => ({
          tabs: s.tabs.map((t) => (t.profileId?.startsWith("org:") ? { ...disconnected(t), error: reason } : t)),
        }));
        await get().loadOrg();
        await get().reloadProfiles();
        await get().reloadQueue();
      },
    };
  });
}
