// The store's tests' own back end and harness: a fresh store over a FakeBackend before each test
// of the file that imports this (the bindings below follow it), and the helpers those tests share.
import { afterEach, beforeEach, vi } from "vitest";
import type { FileDialogOptions } from "../api";
import type { EditorTarget } from "../editor/editorModel";
import type { EngineEvent, LogRecord, RemoteAccessStatus, TerminalClosed, TransferJob } from "../generated/commands";
import { newSite } from "../screens/sites";
import { createAppStore, type AppStore, type SessionTab } from "./appStore";
import type { Listing } from "../generated/commands";
import type { InboxView, NewTransferView, StoreBackend } from "./backend";
import { PROTOCOL_TABLE } from "./testProtocols";
import { LISTED_CALLS, type ListedCall } from "./slices/listed";

export function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

export const listing = (path: string): Listing => ({ path, parent: null, entries: [] });

// The one saved site the fake back end lists; tests change fields of a copy.
export const siteA = () => ({ ...newSite(PROTOCOL_TABLE), id: "site-a", name: "A", host: "a.test", username: "u", passive_mode: null, has_secret: false });

// A back end of our own for the store: answers from fields the test sets, records every call.
// Commands the store hands on as they are that no test answers: the fake records each call (an
// event's handler is kept by its name to be fired by a test) and answers null.
export interface FakeBackend extends Pick<StoreBackend, ListedCall> {}
export class FakeBackend implements StoreBackend {
  constructor() {
    const self = this as unknown as Record<string, unknown>;
    for (const name of LISTED_CALLS) {
      if (name in self) continue;
      self[name] = name.startsWith("on")
        ? (handler: (payload: never) => void) => this.listen(name, handler)
        : (...args: unknown[]) => this.control(`${name} ${args.map((a) => JSON.stringify(a)).join(" ")}`.trimEnd());
    }
  }

  calls: string[] = [];
  queued: NewTransferView[][] = [];
  jobs: TransferJob[] = [];
  logs: LogRecord[] = [];
  home: Promise<string> = Promise.resolve("/home/u");
  nextQueueList: Promise<TransferJob[]> | null = null;
  listFailure: unknown = null;
  engine: ((e: EngineEvent) => void) | null = null;
  log: ((r: LogRecord) => void) | null = null;
  appInfoFailure: unknown = null;

  async appInfo() {
    if (this.appInfoFailure) throw this.appInfoFailure;
    return { version: "0.3.7", platform: "linux", data_dir: "/d", protocols: PROTOCOL_TABLE };
  }
  async getSettings() {
    return {
      maxConcurrent: 10,
      maxPerServer: 6,
      maxAttempts: 5,
      defaultConflictPolicy: "ask" as const,
      verifyByDefault: false,
      showHidden: false,
      connectTimeoutSecs: 20,
      theme: "dark" as const,
      aiConnections: [],
      aiActive: null,
      hoverPreview: true,
      autoUpdate: true,
      updateUrl: null,
      limitsVersion: 1,
      uploadLimitKbps: 0,
      downloadLimitKbps: 0,
      limitSchedule: null,
      notify: true,
      watches: [],
      siteSync: null,
      orgServerUrl: null,
      remoteAccess: { enabled: false, folders: [] },
    };
  }
  async listProfiles() {
    return [siteA()];
  }
  localHome() {
    return this.home;
  }
  queueList() {
    this.calls.push("queueList");
    const next = this.nextQueueList;
    this.nextQueueList = null;
    return next ?? Promise.resolve(this.jobs);
  }
  async queueAdd(items: NewTransferView[]): Promise<TransferJob[]> {
    this.queued.push(items);
    return [];
  }
  async queueResolveConflict() {
    return null;
  }
  // The queue's controls: recorded, refused with controlFailure when it is set.
  controlFailure: unknown = null;
  private async control(what: string) {
    this.calls.push(what);
    if (this.controlFailure) throw this.controlFailure;
    return null;
  }
  queuePause = (id: string) => this.control(`pause ${id}`);
  queueResume = (id: string) => this.control(`resume ${id}`);
  queueCancel = (id: string) => this.control(`cancel ${id}`);
  queueRemove = (id: string) => this.control(`remove ${id}`);
  queueSetPriority = (id: string, priority: number) => this.control(`priority ${id} ${priority}`);
  queuePauseAll = () => this.control("pause all");
  queueResumeAll = () => this.control("resume all");
  // Changes on a side: recorded, refused with controlFailure when it is set.
  remoteMkdir = (sessionId: string, path: string) => this.control(`remoteMkdir ${sessionId} ${path}`);
  localMkdir = (path: string) => this.control(`localMkdir ${path}`);
  remoteWriteText = async (sessionId: string, path: string, content: string) => {
    await this.control(`remoteWriteText ${sessionId} ${path} ${JSON.stringify(content)}`);
    return { path, content, size: content.length, modified: null };
  };
  localWriteText = async (path: string, content: string) => {
    await this.control(`localWriteText ${path} ${JSON.stringify(content)}`);
    return { path, content, size: content.length, modified: null };
  };
  remoteRename = (sessionId: string, from: string, to: string) => this.control(`remoteRename ${sessionId} ${from} ${to}`);
  localRename = (from: string, to: string) => this.control(`localRename ${from} ${to}`);
  remoteDelete = (sessionId: string, targets: string[]) => this.control(`remoteDelete ${sessionId} ${targets.join(",")}`);
  localDelete = (targets: string[], permanent: boolean) => this.control(`localDelete ${targets.join(",")} ${permanent}`);
  remoteCompress = async (sessionId: string, paths: string[], archive: string, format: string) => {
    await this.control(`remoteCompress ${sessionId} ${paths.join(",")} ${archive} ${format}`);
    return archive;
  };
  remoteExtract = (sessionId: string, archive: string, dest: string) => this.control(`remoteExtract ${sessionId} ${archive} ${dest}`);
  queueClearFinished = async () => {
    await this.control("clear finished");
    return 0;
  };
  async getLogs() {
    return this.logs;
  }
  clearFailure: unknown = null;
  async clearLogs() {
    if (this.clearFailure) throw this.clearFailure;
    return null;
  }
  async localList(path: string) {
    this.calls.push(`localList ${path}`);
    if (this.listFailure) throw this.listFailure;
    return listing(path);
  }
  async remoteList(sessionId: string, path: string) {
    this.calls.push(`remoteList ${sessionId} ${path}`);
    if (this.listFailure) throw this.listFailure;
    return listing(path === "~" ? "/srv" : path);
  }
  // What connect answers, in order; an Error-like value is thrown. Empty: a session "s-new".
  connectAnswers: unknown[] = [];
  connectGate: Promise<void> | null = null;
  async connect(profileId: string, secret: string | null, remember: boolean) {
    this.calls.push(`connect ${profileId} ${secret} ${remember}`);
    if (this.connectGate) await this.connectGate;
    const next = this.connectAnswers.shift();
    if (next && typeof next === "object" && "code" in next) throw next;
    return { session_id: "s-new", home: "/srv", label: "u@a.test", features: { exec: true } };
  }
  async disconnect(sessionId: string) {
    this.calls.push(`disconnect ${sessionId}`);
    return null;
  }
  trustFailure: unknown = null;
  async trustHostKey(host: string, port: number, algorithm: string, fingerprint: string) {
    this.calls.push(`trust ${host}:${port} ${algorithm} ${fingerprint}`);
    if (this.trustFailure) throw this.trustFailure;
    return null;
  }
  async orgStatus() {
    return { signed_in: true, levels: { "org:1": "read" } };
  }
  async orgMessages(): Promise<InboxView> {
    return { messages: [], unread: 0 };
  }
  async orgSendMessage(body: string) {
    return { id: 99, from_name: "me", body };
  }
  async orgMarkRead() {
    return null;
  }
  async onEngine(handler: (e: EngineEvent) => void) {
    this.engine = handler;
    return () => {};
  }
  async onLog(handler: (r: LogRecord) => void) {
    this.log = handler;
    return () => {};
  }
  // Commands the store hands on as they are: recorded; events kept by name to be fired by a test.
  handlers = new Map<string, (payload: never) => void>();
  private listen(name: string, handler: (payload: never) => void) {
    this.handlers.set(name, handler);
    return Promise.resolve(() => void this.handlers.delete(name));
  }
  terminalOpen = async (profileId: string, cols: number, rows: number) => {
    await this.control(`terminalOpen ${profileId} ${cols}x${rows}`);
    return "t-1";
  };
  terminalWrite = (id: string, data: string) => this.control(`terminalWrite ${id} ${JSON.stringify(data)}`);
  terminalResize = (id: string, cols: number, rows: number) => this.control(`terminalResize ${id} ${cols}x${rows}`);
  terminalClose = (id: string) => this.control(`terminalClose ${id}`);
  onTerminalClosed = (handler: (closed: TerminalClosed) => void) => this.listen("terminal-closed", handler);
  setWindowTitle = (title: string) => this.control(`setWindowTitle ${title}`);
  destroyWindow = () => this.control("destroyWindow");
  quitApp = () => this.control("quitApp");
  openUrl = (url: string) => this.control(`openUrl ${url}`);
  chosenPath: string | null = null;
  openFileDialog = async (options: FileDialogOptions) => {
    await this.control(`openFileDialog ${options.title ?? ""}`);
    return this.chosenPath;
  };
  previewInBrowser = async (name: string) => {
    await this.control(`previewInBrowser ${name}`);
    return `http://127.0.0.1/preview/${name}`;
  };
  onQuitRequested = (handler: () => void) => this.listen("app-quit-requested", handler);
  onWindowCloseRequested = (handler: () => void) => this.listen("window-close-requested", handler);
  saveFileDialog = async (options: FileDialogOptions) => {
    await this.control(`saveFileDialog ${options.defaultPath ?? ""}`);
    return this.chosenPath;
  };
  pending: EditorTarget[] = [];
  openEditor = (targets: EditorTarget[]) => this.control(`openEditor ${targets.map((t) => t.path).join(",")}`);
  editorTakePending = async () => {
    const taken = this.pending;
    this.pending = [];
    return taken;
  };
  onEditorOpen = (handler: () => void) => this.listen("editor-open", handler);
  onEditorSaved = (handler: (saved: { tabId: string; side: string }) => void) => this.listen("editor-saved", handler);
  emitTo = async (target: string, event: string, payload: unknown) => {
    await this.control(`emitTo ${target} ${event} ${JSON.stringify(payload)}`);
    return null;
  };
  remoteReadText = async (sessionId: string, path: string) => {
    this.calls.push(`remoteReadText ${sessionId} ${path}`);
    return { path, content: "remote", size: 6, modified: 1 };
  };
  localReadText = async (path: string) => {
    this.calls.push(`localReadText ${path}`);
    return { path, content: "local", size: 5, modified: 2 };
  };
  remoteAccess: RemoteAccessStatus = { state: "off", reason: "not signed in" };
  remoteAccessStatus = async () => this.remoteAccess;
  onRemoteAccess = (handler: (status: RemoteAccessStatus) => void) => this.listen("remote-access", handler);
}

export let backend: FakeBackend;
export let store: ReturnType<typeof createAppStore>;
export const s = (): AppStore => store.getState();
export const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  backend = new FakeBackend();
  store = createAppStore(backend);
});
afterEach(() => vi.useRealTimers());

// Puts a connected site into a tab, as the connect road would.
export function connect(tabId: string, profileId: string, sessionId: string, title = profileId) {
  store.setState((st) => ({
    tabs: st.tabs.map((t): SessionTab =>
      t.id === tabId
        ? { ...t, profileId, sessionId, title, status: "connected", remote: { ...t.remote, path: "/srv", home: "/srv" } }
        : t,
    ),
  }));
}
