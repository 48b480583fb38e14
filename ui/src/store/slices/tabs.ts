// Tabs and navigation: the session tabs, which one is active, connecting and disconnecting them
// (password prompts, host keys, the plain-FTP warning, device tabs tried again), what each side
// shows and its listings. The newest listing asked for per side wins; a finished transfer lists
// its folder again, one folder at most once at a time and then after a pause.
import { errorText, isCommandError } from "../../errors";
import type { AppStore, PaneView, SessionTab, Side, SidePlace } from "../types";
import { disconnected, newPaneView, tabTools, type Slice } from "./context";
import type { TransferJob } from "../../generated/commands";

const REFRESH_PAUSE_MS = 500;

export type TabsSlice = Pick<
  AppStore,
  "tabs" | "activeTabId" | "newTab" | "closeTab" | "setActiveTab" | "connectTab" | "disconnectTab" | "reconnectDevices" | "setLocalSource" | "navigate" | "refresh"
  | "sideMkdir" | "sideNewFile" | "sideRename" | "sideDelete" | "siteCompress" | "siteExtract"
>;

export const tabsSlice: Slice<TabsSlice> = (ctx) => (set, get) => {
  const { backend } = ctx;
  const { tab, updateTab, setSide, sessionTabOf } = tabTools(get, set);
  let tabCounter = 0;
  // Device reconnects: the tabs being reconnected, and when the sites were last reloaded for them.
  const reconnecting = new Set<string>();
  let sitesReloadedAt = 0;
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
  // Tabs showing this tab's site on their local side go back to this computer.
  const releaseShownBy = async (id: string) => {
    for (const other of get().tabs.filter((t) => t.localSource === id)) await get().setLocalSource(other.id, null);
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
  // The session whose site a side shows: its id, "" for a tab without one (the command refuses it),
  // or null for this computer.
  const siteOf = (place: SidePlace): string | null => {
    const t = tab(place.tabId);
    const session = t ? sessionTabOf(t, place.side) : null;
    return session ? (session.sessionId ?? "") : null;
  };
  ctx.makeTab = makeTab;
  ctx.refreshFor = refreshFor;

  return {
    tabs: [],
    activeTabId: "",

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
      // Plain FTP by the protocol table: the FTP family without TLS.
      const facts = get().protocols.find((r) => r.protocol === site.protocol);
      if (facts?.family === "ftp" && facts.tls === "none" && !site.managed) {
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
    async sideMkdir(place, path) {
      const site = siteOf(place);
      await (site !== null ? backend.remoteMkdir(site, path) : backend.localMkdir(path));
    },
    async sideNewFile(place, path) {
      const site = siteOf(place);
      await (site !== null ? backend.remoteWriteText(site, path, "", null, null) : backend.localWriteText(path, "", null, null));
    },
    async sideRename(place, from, to) {
      const site = siteOf(place);
      await (site !== null ? backend.remoteRename(site, from, to) : backend.localRename(from, to));
    },
    // On a site a delete is for good (or into its kept copies); on this computer `permanent` chooses.
    async sideDelete(place, paths, permanent) {
      const site = siteOf(place);
      await (site !== null ? backend.remoteDelete(site, paths) : backend.localDelete(paths, permanent));
    },
    siteCompress: (place, paths, archive, format) => backend.remoteCompress(siteOf(place) ?? "", paths, archive, format),
    async siteExtract(place, archive, dest) {
      await backend.remoteExtract(siteOf(place) ?? "", archive, dest);
    },
  };
};
