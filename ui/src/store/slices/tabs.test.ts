import { describe, expect, it } from "vitest";
import { type SessionTab } from "../appStore";
import { listing, siteA, settle, connect, s, store, backend } from "../testStore";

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

describe("changes on a side", () => {
  it("go to this computer's commands, or to the session of the site the side shows", async () => {
    await s().init();
    const id = s().activeTabId;
    const local = { tabId: id, side: "local" as const };
    const remote = { tabId: id, side: "remote" as const };
    await s().sideMkdir(local, "/home/u/new");
    await s().sideNewFile(local, "/home/u/a.txt");
    await s().sideRename(local, "/home/u/a.txt", "/home/u/b.txt");
    await s().sideDelete(local, ["/home/u/b.txt"], true);
    connect(id, "site-a", "s-1");
    await s().sideMkdir(remote, "/srv/new");
    await s().sideNewFile(remote, "/srv/a.txt");
    await s().sideRename(remote, "/srv/a.txt", "/srv/b.txt");
    await s().sideDelete(remote, ["/srv/b.txt"], true);
    expect(await s().siteCompress(remote, ["/srv/x"], "/srv/x.zip", "zip")).toBe("/srv/x.zip");
    await s().siteExtract(remote, "/srv/x.zip", "/srv/x");
    expect(backend.calls.filter((c) => !c.startsWith("localList") && !c.startsWith("queueList"))).toEqual([
      "localMkdir /home/u/new",
      'localWriteText /home/u/a.txt ""',
      "localRename /home/u/a.txt /home/u/b.txt",
      "localDelete /home/u/b.txt true",
      "remoteMkdir s-1 /srv/new",
      'remoteWriteText s-1 /srv/a.txt ""',
      "remoteRename s-1 /srv/a.txt /srv/b.txt",
      "remoteDelete s-1 /srv/b.txt",
      "remoteCompress s-1 /srv/x /srv/x.zip zip",
      "remoteExtract s-1 /srv/x.zip /srv/x",
    ]);
    backend.controlFailure = { code: "PERMISSION_DENIED", message: "no", retryable: false };
    await expect(s().sideMkdir(remote, "/srv/other")).rejects.toMatchObject({ code: "PERMISSION_DENIED" });
  });
});
