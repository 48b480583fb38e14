import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { EngineEvent, JobState, LogRecord, TransferJob } from "../generated/commands";
import { newSite } from "../screens/sites";
import { createAppStore, type AppStore, type SessionTab } from "./appStore";
import type { Listing } from "../generated/commands";
import type { EntryView, NewTransferView, StoreBackend } from "./backend";
import { job } from "./testJobs";
import { PROTOCOL_TABLE } from "./testProtocols";

function deferred<T>() {
  let resolve!: (value: T) => void;
  const promise = new Promise<T>((r) => (resolve = r));
  return { promise, resolve };
}

const listing = (path: string): Listing => ({ path, parent: null, entries: [] });

// The one saved site the fake back end lists; tests change fields of a copy.
const siteA = () => ({ ...newSite(PROTOCOL_TABLE), id: "site-a", name: "A", host: "a.test", username: "u", passive_mode: null, has_secret: false });

// A back end of our own for the store: answers from fields the test sets, records every call.
class FakeBackend implements StoreBackend {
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
  async queueAdd(items: NewTransferView[]) {
    this.queued.push(items);
    return items;
  }
  async queueResolveConflict() {
    return null;
  }
  async getLogs() {
    return this.logs;
  }
  async clearLogs() {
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
  async orgMessages() {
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
}

let backend: FakeBackend;
let store: ReturnType<typeof createAppStore>;
const s = (): AppStore => store.getState();
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  backend = new FakeBackend();
  store = createAppStore(backend);
});
afterEach(() => vi.useRealTimers());

// Puts a connected site into a tab, as the connect road would.
function connect(tabId: string, profileId: string, sessionId: string, title = profileId) {
  store.setState((st) => ({
    tabs: st.tabs.map((t): SessionTab =>
      t.id === tabId
        ? { ...t, profileId, sessionId, title, status: "connected", remote: { ...t.remote, path: "/srv", home: "/srv" } }
        : t,
    ),
  }));
}

describe("start-up", () => {
  it("loads everything, makes the first tab at the home folder and lists it", async () => {
    backend.jobs = [job("j1", "queued")];
    await s().init();
    await s().init(); // later calls share the first
    expect(s().ready).toBe(true);
    expect(s().tabs.map((t) => [t.id, t.title, t.local.path])).toEqual([["tab-1", "New tab", "/home/u"]]);
    expect(s().activeTabId).toBe("tab-1");
    expect(Object.keys(s().jobs)).toEqual(["j1"]);
    expect(s().tabs[0].local.listing).toEqual(listing("/home/u"));
    expect(backend.calls.filter((c) => c.startsWith("localList"))).toEqual(["localList /home/u"]);
  });

  it("keeps the back end's protocol table, or none when app_info fails", async () => {
    await s().init();
    expect(s().protocols).toEqual(PROTOCOL_TABLE);
    const other = new FakeBackend();
    other.appInfoFailure = "not reachable";
    const store = createAppStore(other);
    await store.getState().init();
    expect(store.getState().ready).toBe(true);
    expect(store.getState().protocols).toEqual([]);
  });

  it("starts at / when the home folder cannot be found", async () => {
    backend.home = Promise.reject({ code: "PATH_NOT_FOUND", message: "x", retryable: false });
    await s().init();
    expect(s().tabs[0].local.path).toBe("/");
  });

  it("keeps what events said while it was loading", async () => {
    const answer = deferred<TransferJob[]>();
    backend.nextQueueList = answer.promise;
    backend.logs = [{ seq: 1, ts: 1, level: "info", target: "t", message: "one" }];
    const started = s().init();
    while (!backend.engine || !backend.log) await settle();
    backend.engine({ type: "jobs_added", jobs: [job("during", "queued")] });
    backend.log({ seq: 1, ts: 1, level: "info", target: "t", message: "one" });
    backend.log({ seq: 2, ts: 2, level: "info", target: "t", message: "two" });
    answer.resolve([job("listed", "queued")]);
    await started;
    expect(Object.keys(s().jobs).sort()).toEqual(["during", "listed"]);
    expect(s().logs.map((r) => r.message)).toEqual(["one", "two"]);
  });

  it("keeps the last 5000 log records", async () => {
    backend.logs = Array.from({ length: 5000 }, (_, i) => ({ seq: i, ts: i, level: "info", target: "t", message: `m${i}` }));
    await s().init();
    backend.log!({ seq: 5000, ts: 5000, level: "warn", target: "t", message: "m5000" });
    expect(s().logs.length).toBe(5000);
    expect(s().logs[0].seq).toBe(1);
    expect(s().logs.at(-1)!.seq).toBe(5000);
  });
});

describe("engine events", () => {
  it("follow a job through its whole life", () => {
    const steps: [EngineEvent, Record<string, JobState>, Record<string, number>][] = [
      [{ type: "jobs_added", jobs: [job("p", "queued", { is_dir: true }), job("c", "queued", { parent_id: "p" })] }, { p: "queued", c: "queued" }, {}],
      [{ type: "job_updated", job: job("c", "preparing", { parent_id: "p", version: 2 }) }, { p: "queued", c: "preparing" }, {}],
      [{ type: "job_updated", job: job("c", "active", { parent_id: "p", version: 3 }) }, { p: "queued", c: "active" }, {}],
      [{ type: "progress", id: "c", bytes_done: 40, bytes_total: 100, speed_bps: 10 }, { p: "queued", c: "active" }, { c: 40 }],
      [{ type: "job_updated", job: job("c", "verifying", { parent_id: "p", version: 4 }) }, { p: "queued", c: "verifying" }, { c: 40 }],
      [{ type: "progress", id: "c", bytes_done: 100, bytes_total: 100, speed_bps: 0 }, { p: "queued", c: "verifying" }, { c: 100 }],
      [{ type: "job_updated", job: job("c", "completed", { parent_id: "p", version: 5 }) }, { p: "queued", c: "completed" }, {}],
      // A report that arrives after the end shows no stale bar.
      [{ type: "progress", id: "c", bytes_done: 100, bytes_total: 100, speed_bps: 0 }, { p: "queued", c: "completed" }, {}],
      [{ type: "job_removed", id: "p" }, {}, {}],
    ];
    for (const [event, states, done] of steps) {
      s().handleEngine(event);
      const seen = Object.fromEntries(Object.values(s().jobs).map((j) => [j.id, j.state]));
      const progress = Object.fromEntries(Object.entries(s().progress).map(([id, p]) => [id, p.done]));
      expect([event.type, seen, progress]).toEqual([event.type, states, done]);
    }
  });

  it("let progress change only its own entry, never the job records", () => {
    s().handleEngine({ type: "jobs_added", jobs: [job("a", "active"), job("b", "active")] });
    const jobs = s().jobs;
    const before = s().progress;
    for (let i = 1; i <= 1000; i++) s().handleEngine({ type: "progress", id: "a", bytes_done: i, bytes_total: 1000, speed_bps: i });
    expect(s().jobs).toBe(jobs);
    expect(s().progress).not.toBe(before);
    expect(s().progress).toEqual({ a: { done: 1000, total: 1000, speed: 1000 } });
    s().handleEngine({ type: "job_updated", job: job("a", "paused", { version: 2 }) });
    expect(s().progress).toEqual({});
  });

  it("refresh the views of a finished top-level job once, and none for a child", async () => {
    await s().init();
    connect("tab-1", "site-a", "s1");
    const lists = () => backend.calls.filter((c) => c.startsWith("remoteList")).length;
    s().handleEngine({ type: "job_updated", job: job("child", "completed", { parent_id: "top" }) });
    expect(lists()).toBe(0);
    s().handleEngine({ type: "job_updated", job: job("top", "completed") });
    s().handleEngine({ type: "job_updated", job: job("top", "completed", { version: 2 }) });
    await settle();
    expect(backend.calls.filter((c) => c.startsWith("remoteList"))).toEqual(["remoteList s1 /srv"]);
  });

  it("resync a lagged receiver from the queue, keeping what events said while the list was on its way", async () => {
    s().handleEngine({ type: "jobs_added", jobs: [job("a", "active", { version: 4 }), job("b", "queued"), job("gone", "queued")] });
    s().handleEngine({ type: "progress", id: "a", bytes_done: 5, bytes_total: 100, speed_bps: 1 });
    const answer = deferred<TransferJob[]>();
    backend.nextQueueList = answer.promise;
    s().handleEngine({ type: "queue_changed" }); // the relay's gap event
    s().handleEngine({ type: "job_updated", job: job("a", "completed", { version: 5 }) });
    s().handleEngine({ type: "jobs_added", jobs: [job("new", "queued")] });
    s().handleEngine({ type: "job_removed", id: "b" });
    // The list was read before those events: a's older version, b still there, "gone" no longer.
    answer.resolve([job("a", "active", { version: 4 }), job("b", "queued"), job("later", "queued", { version: 9 })]);
    await settle();
    const seen = Object.fromEntries(Object.values(s().jobs).map((j) => [j.id, `${j.state}@${j.version}`]));
    expect(seen).toEqual({ a: "completed@5", new: "queued@1", later: "queued@9" });
    expect(s().progress).toEqual({});
    expect(backend.calls).toEqual(["queueList"]);
  });
});

describe("bursts of events", () => {
  it("change the store once for a lone event and once a frame for a burst, in their order", async () => {
    vi.useFakeTimers();
    await s().init();
    let changes = 0;
    store.subscribe(() => (changes += 1));
    backend.engine!({ type: "jobs_added", jobs: [job("a", "queued")] });
    expect([changes, s().jobs.a?.state]).toEqual([1, "queued"]);
    backend.engine!({ type: "job_updated", job: job("a", "active", { version: 2 }) });
    for (let i = 1; i <= 500; i++) backend.engine!({ type: "progress", id: "a", bytes_done: i, bytes_total: 500, speed_bps: i });
    backend.engine!({ type: "jobs_added", jobs: [job("b", "queued")] });
    backend.engine!({ type: "job_removed", id: "b" });
    for (let i = 0; i < 100; i++) backend.log!({ seq: 10 + i, ts: i, level: "info", target: "t", message: `m${i}` });
    expect(changes).toBe(2); // the first log line
    vi.advanceTimersByTime(16);
    expect(changes).toBe(4);
    expect([Object.keys(s().jobs), s().jobs.a.state, s().progress.a.done, s().logs.length]).toEqual([["a"], "active", 500, 100]);
    vi.advanceTimersByTime(100);
    expect(changes).toBe(4);
    backend.engine!({ type: "job_updated", job: job("a", "completed", { version: 3 }) });
    expect([changes, s().jobs.a.state, s().progress]).toEqual([5, "completed", {}]);
  });

  it("list a folder once at a time while many downloads into it finish, and once more after them", async () => {
    await s().init();
    connect("tab-1", "site-a", "s1");
    const gate = deferred<void>();
    const localList = backend.localList.bind(backend);
    backend.localList = async (path: string) => {
      await gate.promise;
      return localList(path);
    };
    const lists = () => backend.calls.filter((c) => c.startsWith("localList")).length;
    const before = lists();
    vi.useFakeTimers();
    for (let i = 0; i < 50; i++) s().handleEngine({ type: "job_updated", job: job(`d${i}`, "completed", { direction: "download" }) });
    expect(lists() - before).toBe(0); // the first waits for its answer
    gate.resolve();
    await vi.advanceTimersByTimeAsync(0);
    expect(lists() - before).toBe(1);
    await vi.advanceTimersByTimeAsync(500);
    expect(lists() - before).toBe(2);
    await vi.advanceTimersByTimeAsync(2000);
    expect(lists() - before).toBe(2);
  });
});

describe("queue reloads", () => {
  it("drop a list that comes back after a later one", async () => {
    const older = deferred<TransferJob[]>();
    backend.nextQueueList = older.promise;
    const first = s().reloadQueue();
    backend.nextQueueList = Promise.resolve([job("a", "completed", { version: 3 })]);
    await s().reloadQueue();
    older.resolve([job("a", "active", { version: 2 }), job("stale", "queued")]);
    await first;
    expect(Object.values(s().jobs).map((j) => `${j.id} ${j.state}`)).toEqual(["a completed"]);
  });

  it("show a failed reload and keep the jobs", async () => {
    s().handleEngine({ type: "jobs_added", jobs: [job("a", "queued")] });
    backend.nextQueueList = Promise.reject({ code: "INTERNAL_DB", message: "database error: locked", retryable: true });
    await s().reloadQueue();
    expect(Object.keys(s().jobs)).toEqual(["a"]);
    expect(s().toasts.map((t) => [t.kind, t.text])).toEqual([["error", "database error: locked"]]);
  });
});

describe("tabs and folders", () => {
  it("closing the only tab leaves a new tab whose local side is where the closed one's was", async () => {
    await s().init();
    await s().navigate("tab-1", "local", "/home/u/docs");
    connect("tab-1", "site-a", "s1");
    await s().closeTab("tab-1");
    expect(backend.calls).toContain("disconnect s1");
    expect(s().tabs.map((t) => [t.id, t.title, t.local.path, t.sessionId])).toEqual([["tab-2", "New tab", "/home/u/docs", null]]);
    expect(s().activeTabId).toBe("tab-2");
  });

  it.each([
    ["a lost connection marks the tab", { code: "CONNECTION", message: "connection failed: reset", retryable: true }, "error", "Connection lost: connection failed: reset"],
    ["another failure only shows in the side", { code: "PATH_NOT_FOUND", message: "not found: /x", retryable: false }, "connected", null],
    ["a plain text only shows in the side", "invalid args `path` for command `remote_list`: x", "connected", null],
  ])("%s", async (_name, failure, status, tabError) => {
    await s().init();
    connect("tab-1", "site-a", "s1");
    await s().navigate("tab-1", "remote", "/srv");
    backend.listFailure = failure;
    await s().navigate("tab-1", "remote", "/x");
    const t = s().tabs[0];
    expect([t.status, t.error]).toEqual([status, tabError]);
    expect(t.remote.error).toBe(typeof failure === "string" ? failure : failure.message);
    expect(t.remote.listing).toEqual(listing("/srv")); // the previous listing stays
    expect(t.remote.loading).toBe(false);
  });

  it("shows another tab's site on the local side and goes back to this computer", async () => {
    await s().init();
    const second = s().newTab();
    connect(second, "site-b", "s2");
    await s().setLocalSource("tab-1", second);
    expect(s().tabs[0].local.path).toBe("/srv");
    expect(backend.calls).toContain("remoteList s2 /srv");
    await s().disconnectTab(second);
    expect(s().tabs[0].localSource).toBeNull();
    expect(s().tabs[0].local.path).toBe("/home/u");
  });
});

describe("connecting a tab", () => {
  const err = (code: string, message = code, extra = {}) => ({ code, message, retryable: false, ...extra });
  const unknownKey = err("AUTH_HOSTKEY_UNKNOWN", "unknown host key", { algorithm: "ssh-ed25519", fingerprint: "SHA256:abc" });
  const failed = err("AUTH_FAILED", "denied");
  const pw = (secret: string) => ({ secret, remember: false });
  // answers of connect, answers of the dialogs, the tab afterwards, back-end calls, dialogs shown (kind or title)
  const cases: [string, unknown[], unknown[], Partial<SessionTab>, string[], string[]][] = [
    ["connects and lists the home folder", [], [], { status: "connected", sessionId: "s-new", stage: "u@a.test", title: "A" }, ["connect site-a null false", "remoteList s-new /srv"], []],
    ["shows a failure on the tab", [err("CONNECTION", "refused")], [], { status: "error", error: "refused", sessionId: null }, ["connect site-a null false"], []],
    ["asks for a password and tries again", [err("AUTH_PASSWORD_REQUIRED")], [{ secret: "pw", remember: true }], { status: "connected" }, ["connect site-a null false", "connect site-a pw true", "remoteList s-new /srv"], ["Password for A"]],
    ["keeps the refusal in the tab when asking again is cancelled", [failed], [null], { status: "error", error: "denied" }, ["connect site-a null false"], ["Login failed"]],
    ["asks three times after failed logins, then shows the fourth failure", [failed, failed, failed, failed], [pw("1"), pw("2"), pw("3")], { status: "error", error: "denied" }, ["connect site-a null false", "connect site-a 1 false", "connect site-a 2 false", "connect site-a 3 false"], ["Login failed", "Login failed", "Login failed"]],
    ["trusts an unknown host key and connects again", [unknownKey], [true], { status: "connected" }, ["connect site-a null false", "trust a.test:22 ssh-ed25519 SHA256:abc", "connect site-a null false", "remoteList s-new /srv"], ["hostkey"]],
    ["stops disconnected when the host key is not trusted", [unknownKey], [false], { status: "disconnected", error: null }, ["connect site-a null false"], ["hostkey"]],
    ["shows an unknown key without a fingerprint as a failure", [err("AUTH_HOSTKEY_UNKNOWN", "unknown host key")], [], { status: "error", error: "unknown host key" }, ["connect site-a null false"], []],
    ["refuses a changed host key after its warning", [err("AUTH_HOSTKEY_MISMATCH", "changed", { fingerprint: "SHA256:new" })], [null], { status: "error", error: "Host key changed. Connection refused for your safety." }, ["connect site-a null false"], ["mismatch"]],
  ];
  it.each(cases)("%s", async (_name, answers, dialogAnswers, expected, calls, shown) => {
    await s().init();
    backend.connectAnswers = [...answers];
    backend.calls = [];
    const seen: string[] = [];
    const unsubscribe = store.subscribe((st) => {
      if (st.dialog) {
        const d = st.dialog;
        seen.push(d.request.kind === "password" ? String(d.request.title) : d.request.kind);
        store.setState({ dialog: null });
        d.resolve(dialogAnswers.shift() ?? null);
      }
    });
    await s().connectTab("tab-1", "site-a");
    unsubscribe();
    expect(s().tabs[0]).toMatchObject(expected);
    expect(backend.calls.filter((c) => !c.startsWith("queueList"))).toEqual(calls);
    expect(seen).toEqual(shown);
  });

  it("passes the changed key's fingerprint to its warning and offers the remember box for password logins", async () => {
    await s().init();
    const requests: Record<string, unknown>[] = [];
    const unsubscribe = store.subscribe((st) => {
      if (st.dialog) {
        const d = st.dialog;
        requests.push(d.request);
        store.setState({ dialog: null });
        d.resolve(null);
      }
    });
    backend.connectAnswers = [err("AUTH_HOSTKEY_MISMATCH", "changed", { fingerprint: "SHA256:new" })];
    await s().connectTab("tab-1", "site-a");
    backend.connectAnswers = [err("AUTH_PASSWORD_REQUIRED")];
    await s().connectTab("tab-1", "site-a");
    unsubscribe();
    expect(requests).toEqual([
      { kind: "mismatch", host: "a.test:22", message: "changed", fingerprint: "SHA256:new" },
      { kind: "password", title: "Password for A", label: "Enter the password for u@a.test.", allowRemember: true },
    ]);
  });

  it("warns before plain FTP; cancelling leaves a tab whose old session was closed disconnected", async () => {
    await s().init();
    store.setState((st) => ({ profiles: [...st.profiles, { ...st.profiles[0], id: "ftp-b", name: "B", protocol: "ftp" }] }));
    connect("tab-1", "site-a", "s-old");
    const requests: Record<string, unknown>[] = [];
    const unsubscribe = store.subscribe((st) => {
      if (st.dialog) {
        const d = st.dialog;
        requests.push(d.request);
        store.setState({ dialog: null });
        d.resolve(false);
      }
    });
    backend.calls = [];
    await s().connectTab("tab-1", "ftp-b");
    unsubscribe();
    expect(requests).toEqual([
      {
        kind: "confirm",
        title: "Unencrypted connection",
        message: "Plain FTP sends your password and files across the network without encryption. Anyone on the network path can read them.\n\nUse SFTP or FTPS if a.test supports it.",
        confirmLabel: "Connect anyway",
        danger: true,
      },
    ]);
    expect(s().tabs[0]).toMatchObject({ status: "disconnected", sessionId: null });
    expect(backend.calls.filter((c) => c.startsWith("disconnect") || c.startsWith("connect"))).toEqual(["disconnect s-old"]);
  });

  it("does not leave the tab connecting when trusting the key fails", async () => {
    await s().init();
    backend.connectAnswers = [unknownKey];
    backend.trustFailure = err("DATABASE", "disk full");
    const unsubscribe = store.subscribe((st) => {
      if (st.dialog) {
        const d = st.dialog;
        store.setState({ dialog: null });
        d.resolve(true);
      }
    });
    await s().connectTab("tab-1", "site-a");
    unsubscribe();
    expect(s().tabs[0]).toMatchObject({ status: "error", error: "disk full" });
  });

  it("closes a session that arrives after Cancel", async () => {
    await s().init();
    let open!: () => void;
    backend.connectGate = new Promise((r) => (open = r));
    const connecting = s().connectTab("tab-1", "site-a");
    await settle();
    expect(s().tabs[0].status).toBe("connecting");
    await s().disconnectTab("tab-1");
    open();
    await connecting;
    expect(s().tabs[0].status).toBe("disconnected");
    expect(backend.calls).toContain("disconnect s-new");
  });
});

describe("transfers from the panes", () => {
  const file = (path: string, kind = "file", size = 10): EntryView => ({ name: path.split(/[\\/]/).pop()!, path, kind, size });

  it.each([
    ["upload", "local", [file("/home/u/a.txt")], [{ direction: "upload", profile_id: "site-a", local_path: "/home/u/a.txt", remote_path: "/srv/a.txt", is_dir: false, size: 10 }]],
    ["download", "remote", [file("/srv/d", "dir", 0)], [{ direction: "download", profile_id: "site-a", local_path: "/home/u/d", remote_path: "/srv/d", is_dir: true, size: null }]],
  ] as const)("%s", async (_name, side, entries, items) => {
    await s().init();
    connect("tab-1", "site-a", "s1");
    await s().enqueue("tab-1", side, [...entries]);
    expect(backend.queued).toEqual([items]);
  });

  it("skips links and special files with a note, and asks for a connection first", async () => {
    vi.useFakeTimers();
    await s().init();
    await s().enqueue("tab-1", "local", [file("/home/u/a")]);
    expect(s().toasts.map((t) => [t.kind, t.text])).toEqual([["error", "Connect to a server first."]]);
    connect("tab-1", "site-a", "s1");
    await s().enqueue("tab-1", "local", [file("/home/u/l", "symlink"), file("/home/u/p", "other")]);
    expect(backend.queued).toEqual([]);
    expect(s().toasts.at(-1)!.text).toBe("2 link(s) or special file(s) were skipped. Links are not followed.");
    vi.advanceTimersByTime(4000);
    expect(s().toasts.map((t) => t.kind)).toEqual(["error"]); // error toasts stay 8 s
    vi.advanceTimersByTime(4000);
    expect(s().toasts).toEqual([]);
  });

  it("refuses to paste a folder into itself on its own site, and copies to another site", async () => {
    await s().init();
    connect("tab-1", "site-a", "s1", "A");
    s().copyToSite("tab-1", [file("/srv/dir", "dir", 0)]);
    await s().pasteToSite("tab-1", "/srv/dir/sub");
    expect(backend.queued).toEqual([]);
    expect(s().toasts.at(-1)!.text).toBe("dir can't be pasted into itself.");
    const other = s().newTab();
    connect(other, "site-b", "s2", "B");
    await s().pasteToSite(other, "/srv/dir/sub");
    expect(backend.queued).toEqual([
      [{ direction: "copy", profile_id: "site-a", dest_profile_id: "site-b", local_path: "/srv/dir/sub/dir", remote_path: "/srv/dir", is_dir: true, size: null }],
    ]);
    expect(s().toasts.at(-1)!.text).toBe("Copying dir from A to B.");
  });
});

describe("dialogs", () => {
  it("answer once; a replaced or closed dialog answers null", async () => {
    const first = s().showDialog({ kind: "confirm", title: "one" });
    const second = s().showDialog({ kind: "prompt", title: "two" });
    expect(await first).toBeNull();
    s().dialog!.resolve("typed");
    s().dialog!.resolve("again");
    s().closeDialog();
    expect(await second).toBe("typed");
    expect(s().dialog).toBeNull();
    const third = s().showDialog({ kind: "confirm" });
    s().closeDialog();
    expect(await third).toBeNull();
  });
});

describe("organisation inbox", () => {
  it("adds a message once and shows its sender and at most 120 characters", () => {
    const body = "x".repeat(130);
    s().messageArrived({ id: 1, from_name: "Admin", audience: "all", body });
    s().messageArrived({ id: 1, from_name: "Admin", audience: "all", body });
    s().messageArrived({ id: 2, from_name: "Bo", body: "<b>hi</b>" });
    expect(s().inbox.unread).toBe(2);
    expect(s().toasts.map((t) => t.text)).toEqual([`Admin to everyone: ${"x".repeat(120)}…`, "Bo: <b>hi</b>"]);
  });
});

describe("device reconnect", () => {
  const device = (id: string, notes: string | null) => ({ ...siteA(), id, name: id, protocol: "device" as const, managed: true, username: "ann", notes });

  it("connects failing device tabs again, to the same user's online device, at its old folder", async () => {
    await s().init();
    const sites = [device("org:pc", "Office PC"), device("org:laptop", "Laptop online"), { ...siteA(), id: "site-a", name: "A" }];
    backend.listProfiles = (async () => sites);
    store.setState((st) => ({
      profiles: sites,
      tabs: st.tabs.map((t) => ({ ...t, profileId: "org:pc", status: "error" as const, error: "offline", remote: { ...t.remote, path: "/Documents" } })),
    }));
    backend.calls = [];
    await s().reconnectDevices();
    expect(s().tabs[0]).toMatchObject({ status: "connected", profileId: "org:laptop" });
    expect(backend.calls.filter((c) => !c.startsWith("queueList"))).toEqual(["connect org:laptop null false", "remoteList s-new /srv", "remoteList s-new /Documents"]);
  });

  it("leaves other tabs alone and reconnects a tab once at a time", async () => {
    await s().init();
    const sites = [device("org:pc", null), { ...siteA(), id: "site-a", name: "A" }];
    backend.listProfiles = (async () => sites);
    store.setState((st) => ({ profiles: sites, tabs: st.tabs.map((t) => ({ ...t, profileId: "org:pc", status: "error" as const })) }));
    s().newTab();
    store.setState((st) => ({ tabs: st.tabs.map((t, i) => (i === 1 ? { ...t, profileId: "site-a", status: "error" as const } : t)) }));
    let open!: () => void;
    backend.connectGate = new Promise((r) => (open = r));
    backend.calls = [];
    const first = s().reconnectDevices();
    await settle();
    const second = s().reconnectDevices();
    open();
    await Promise.all([first, second]);
    expect(backend.calls.filter((c) => c.startsWith("connect"))).toEqual(["connect org:pc null false"]);
    expect(s().tabs[1].status).toBe("error");
  });

  it("leaves a tab that the user connected while the sites were reloading", async () => {
    await s().init();
    const sites = [device("org:pc", null)];
    let open!: () => void;
    const reloaded = new Promise<void>((r) => (open = r));
    backend.listProfiles = async () => {
      await reloaded;
      return sites;
    };
    store.setState((st) => ({ profiles: sites, tabs: st.tabs.map((t) => ({ ...t, profileId: "org:pc", status: "error" as const })) }));
    backend.calls = [];
    const round = s().reconnectDevices();
    await settle();
    store.setState((st) => ({ tabs: st.tabs.map((t) => ({ ...t, status: "connected" as const, sessionId: "s-user", error: null })) }));
    open();
    await round;
    expect(backend.calls.filter((c) => c.startsWith("connect") || c.startsWith("disconnect"))).toEqual([]);
    expect(s().tabs[0]).toMatchObject({ status: "connected", sessionId: "s-user" });
  });
});
