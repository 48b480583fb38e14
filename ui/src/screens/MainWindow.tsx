// The main window: start-up screens, toolbar, session tabs, the two file panes with a splitter, the
// bottom panel (transfers, history, message log, assistant), the status bar, and the dialogs above them.
import { useEffect, useMemo, useRef, useState } from "react";
import { errorText } from "../errors";
import { speedText } from "../format";
import { PRODUCT_NAME } from "../product";
import { ConflictDialog } from "./ConflictDialog";
import { AuthPromptDialog } from "./ConnectDialogs";
import { HistoryPanel } from "./HistoryPanel";
import { DialogHost, Toasts } from "./Layers";
import { PreviewViewer } from "./PreviewViewer";
import { LogView } from "./LogView";
import { MessagesPanel } from "./MessagesPanel";
import { OrgCover } from "./OrgCover";
import { PaneArea, PaneCountSwitch } from "./PaneArea";
import { QuickConnect } from "./QuickConnect";
import { SettingsDialog } from "./SettingsDialog";
import { AiConnectionsDialog } from "./AiConnections";
import { UpdateBanner } from "./UpdateBanner";
import { AssistantPanel } from "./AssistantPanel";
import { ToolHost } from "./ToolHost";
import { ToolsMenu } from "./ToolsMenu";
import { TerminalPanel } from "./TerminalPanel";
import { TransfersPanel } from "./TransfersPanel";
import { credentialStore, SiteManager } from "./SiteManager";
import { listenForDesktopDrops } from "./desktopDrop";
import { takeSharedFilesWhenShown } from "./sharedFiles";
import { applyTheme } from "./theme";
import type { OrgMessageView } from "../store/backend";
import { appStore, useApp } from "./useApp";
import { Icon } from "./Icon";
import { shortcut } from "../keys";
import { PHONE } from "../phone";
import { PhoneLayout } from "./PhoneLayout";

function stored(key: string, fallback: number): number {
  try {
    const n = Number(localStorage.getItem(key));
    return localStorage.getItem(key) !== null && Number.isFinite(n) ? n : fallback;
  } catch {
    return fallback;
  }
}
function store(key: string, value: number) {
  try {
    localStorage.setItem(key, String(value));
  } catch {
    // Not remembered this time; the layout still changes.
  }
}
const clamp = (n: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, n));

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

function StatusBar() {
  const active = useApp((s) => s.tabs.find((t) => t.id === s.activeTabId));
  const tabs = useApp((s) => s.tabs);
  const jobs = useApp((s) => s.jobs);
  const progress = useApp((s) => s.progress);
  const logs = useApp((s) => s.logs);
  // Counted again only when the jobs or the log changed, not on every change of the store.
  const errors = useMemo(() => logs.filter((r) => r.level === "error").length, [logs]);
  const { running, waiting, failed } = useMemo(() => {
    const counts = { running: 0, waiting: 0, failed: 0 };
    for (const j of Object.values(jobs)) {
      if (j.state === "active" || j.state === "verifying") counts.running += 1;
      else if (j.state === "queued" || j.state === "retry_wait" || j.state === "preparing") counts.waiting += 1;
      else if (j.state === "failed") counts.failed += 1;
    }
    return counts;
  }, [jobs]);
  const speed = Object.values(progress).reduce((sum, p) => sum + p.speed, 0);
  const sessions = tabs.filter((t) => t.status === "connected").length;
  const connection =
    active?.status === "connected"
      ? `Connected · ${active.stage}`
      : active?.status === "connecting"
        ? active.stage || "Connecting…"
        : active?.status === "error"
          ? "Connection error"
          : "Not connected";
  return (
    <footer className="status-bar" aria-live="polite">
      <span data-field="connection">
        {active?.status === "connected" && <Icon name="lock" />}
        {connection}
      </span>
      <span>{plural(sessions, "session")}</span>
      <span className="spacer" />
      <span>
        {running} active · {waiting} waiting
      </span>
      {failed > 0 && (
        <span className="warn">
          <Icon name="warning" /> {failed} failed
        </span>
      )}
      {errors > 0 && <span className="warn">{plural(errors, "error message")}</span>}
      <span>{speed > 0 ? speedText(speed) : "Idle"}</span>
    </footer>
  );
}

function Tabs() {
  const tabs = useApp((s) => s.tabs);
  const activeId = useApp((s) => s.activeTabId);
  const { setActiveTab, closeTab, newTab } = appStore.getState();
  return (
    <nav className="tab-bar" aria-label="Sessions">
      {tabs.map((t) => (
        <div key={t.id} className={`tab${t.id === activeId ? " active" : ""}`}>
          <button type="button" onClick={() => setActiveTab(t.id)}>
            <span className={`dot ${t.status}`} aria-hidden="true" />
            {t.title}
            <span className="sr-only"> ({t.status})</span>
          </button>
          <button type="button" className="icon" aria-label={`Close ${t.title}`} onClick={() => void closeTab(t.id)}>
            ×
          </button>
        </div>
      ))}
      <button type="button" aria-label="New tab" title={`New tab (${shortcut("T")})`} onClick={() => newTab()}>
        +
      </button>
      <span className="spacer" />
      <PaneCountSwitch />
    </nav>
  );
}

type BottomTab = "transfers" | "history" | "terminal" | "messages" | "log" | "ai";
const BOTTOM_TABS: { tab: BottomTab; label: string }[] = [
  { tab: "transfers", label: "Transfers" },
  { tab: "history", label: "History" },
  { tab: "terminal", label: "Terminal" },
  { tab: "messages", label: "Messages" },
  { tab: "log", label: "Message log" },
  { tab: "ai", label: "AI Assistant" },
];

function Workspace({ platform }: { platform: string }) {
  const activeId = useApp((s) => s.activeTabId);
  const [split, setSplit] = useState(() => clamp(stored("zav.split", 50), 20, 80));
  const [bottom, setBottom] = useState(() => Math.max(120, stored("zav.bottom", 300)));
  const [chosen, setPanel] = useState<BottomTab>("transfers");
  useEffect(() => {
    const show = () => setPanel("terminal");
    window.addEventListener("zav:show-terminal", show);
    return () => window.removeEventListener("zav:show-terminal", show);
  }, []);
  // The Messages tab is there only while signed in to an organisation.
  const signedIn = useApp((s) => s.org?.signed_in === true);
  const unread = useApp((s) => s.inbox.unread);
  const panel = chosen === "messages" && !signedIn ? "transfers" : chosen;
  const area = useRef<HTMLDivElement>(null);
  const changeSplit = (n: number) => {
    const v = clamp(n, 20, 80);
    setSplit(v);
    store("zav.split", v);
  };
  const changeBottom = (n: number) => {
    const max = (area.current?.clientHeight ?? 600) - 160;
    const v = Math.max(120, Math.min(max, n));
    setBottom(v);
    store("zav.bottom", v);
  };
  const drag = (move: (e: PointerEvent) => void) => (down: React.PointerEvent) => {
    down.preventDefault();
    const up = () => {
      window.removeEventListener("pointermove", move);
      window.removeEventListener("pointerup", up);
    };
    window.addEventListener("pointermove", move);
    window.addEventListener("pointerup", up);
  };
  const onSplitDrag = drag((e) => {
    const box = area.current?.getBoundingClientRect();
    if (box) changeSplit(((e.clientX - box.left) / box.width) * 100);
  });
  const onBottomDrag = drag((e) => {
    const box = area.current?.getBoundingClientRect();
    if (box) changeBottom(box.bottom - e.clientY);
  });
  return (
    <div className="main-area" ref={area} style={{ gridTemplateRows: `1fr 6px ${bottom}px` }}>
      <PaneArea
        activeId={activeId}
        split={split}
        splitter={
          <div
            className="splitter v"
            role="separator"
            aria-label="Resize panes"
            aria-orientation="vertical"
            tabIndex={0}
            onPointerDown={onSplitDrag}
            onKeyDown={(e) => {
              if (e.key === "ArrowLeft") changeSplit(split - 2);
              if (e.key === "ArrowRight") changeSplit(split + 2);
            }}
          />
        }
      />
      <div
        className="splitter h"
        role="separator"
        aria-label="Resize transfer panel"
        aria-orientation="horizontal"
        tabIndex={0}
        onPointerDown={onBottomDrag}
        onKeyDown={(e) => {
          if (e.key === "ArrowUp") changeBottom(bottom + 20);
          if (e.key === "ArrowDown") changeBottom(bottom - 20);
        }}
      />
      <div className="bottom-panel">
        <div role="tablist" className="panel-tabs">
          {BOTTOM_TABS.filter((b) => b.tab !== "messages" || signedIn).map((b) => (
            <button key={b.tab} type="button" role="tab" aria-selected={panel === b.tab} onClick={() => setPanel(b.tab)}>
              {b.label}
              {b.tab === "messages" && unread > 0 && (
                <span className="badge" aria-label={`${unread} unread`}>
                  {unread}
                </span>
              )}
            </button>
          ))}
        </div>
        <div className="panel-body">
          {panel === "transfers" ? (
            <TransfersPanel />
          ) : panel === "history" ? (
            <HistoryPanel />
          ) : panel === "messages" ? (
            <MessagesPanel />
          ) : panel === "ai" ? (
            <AssistantPanel platform={platform} />
          ) : panel === "log" ? (
            <LogView />
          ) : null}
          <TerminalPanel visible={panel === "terminal"} />
        </div>
      </div>
    </div>
  );
}

export function MainWindow({ platform, version }: { platform: string; version: string | null }) {
  const ready = useApp((s) => s.ready);
  const theme = useApp((s) => s.settings?.theme);
  const siteManagerOpen = useApp((s) => s.siteManagerOpen);
  const settingsOpen = useApp((s) => s.settingsOpen);
  const aiSettingsOpen = useApp((s) => s.aiSettingsOpen);
  const active = useApp((s) => s.tabs.find((t) => t.id === s.activeTabId));
  const [failure, setFailure] = useState<string | null>(null);

  useEffect(() => {
    appStore
      .getState()
      .init()
      .catch((err: unknown) => setFailure(errorText(err)));
  }, []);
  useEffect(() => {
    if (theme) applyTheme(theme);
  }, [theme]);
  useEffect(() => {
    // The organisation's status and inbox, then whatever its events say changed.
    const s = appStore.getState();
    void s.loadOrg().then(() => s.loadInbox());
    const listening = appStore.getState().onOrg(async (event) => {
      const st = appStore.getState();
      if (event.type === "blocked") await st.orgBlocked(event.reason);
      else if (event.type === "message") st.messageArrived(event.message as OrgMessageView);
      else {
        await st.loadOrg();
        await st.reloadProfiles();
        await st.loadInbox();
        if (event.type === "sites") st.toast("info", "Your department sites were updated.");
      }
    });
    return () => void listening.then((stop) => stop());
  }, []);
  useEffect(() => {
    if (ready) return takeSharedFilesWhenShown();
  }, [ready]);
  useEffect(() => {
    // The phone layout has no drag-and-drop layer.
    if (PHONE) return;
    const listening = listenForDesktopDrops();
    return () => void listening.then((stop) => stop());
  }, []);
  useEffect(() => {
    // The editor window saved a file of this tab's side: show it as it is now.
    const listening = appStore.getState().onEditorSaved(({ tabId, side }) => {
      if (side === "local" || side === "remote") void appStore.getState().refresh(tabId, side);
    });
    return () => void listening.then((stop) => stop());
  }, []);
  useEffect(() => {
    // Another computer's sites arrived through the shared site list.
    const listening = appStore.getState().onSitesChanged(() => void appStore.getState().reloadProfiles());
    return () => void listening.then((stop) => stop());
  }, []);
  useEffect(() => {
    // Device sites that dropped out are tried again every 10 seconds for the life of the page.
    const timer = setInterval(() => void appStore.getState().reconnectDevices(), 10_000);
    return () => clearInterval(timer);
  }, []);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      const s = appStore.getState();
      const key = e.key.toLowerCase();
      if (key === "s" && !e.shiftKey) s.setSiteManagerOpen(true);
      else if (key === "t") s.newTab();
      else if (key === "w") void s.closeTab(s.activeTabId);
      else if (key === ",") s.setSettingsOpen(true);
      else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  if (failure)
    return (
      <main className="start-screen" data-app-info="failed">
        <Icon name="warning" size={32} />
        <h1>{PRODUCT_NAME} could not start</h1>
        <p className="error" data-field="error">
          {failure}
        </p>
      </main>
    );
  if (!ready || version === null)
    return (
      <main className="start-screen" data-app-info="loading">
        <div className="spinner" aria-hidden="true" />
        <p>Starting {PRODUCT_NAME}…</p>
      </main>
    );

  if (PHONE) return <PhoneLayout platform={platform} version={version} />;
  const s = appStore.getState();
  return (
    <div className="main-window" data-app-info="ready">
      <UpdateBanner />
      <header className="toolbar">
        <button type="button" className="primary" title={`Open Site Manager (${shortcut("S")})`} onClick={() => s.setSiteManagerOpen(true)}>
          Site Manager
        </button>
        <QuickConnect />
        <span className="spacer" />
        {active?.status === "connecting" && (
          <button type="button" title="Cancel connecting" onClick={() => void s.disconnectTab(active.id)}>
            Cancel
          </button>
        )}
        {active?.status === "connected" && (
          <button type="button" onClick={() => void s.disconnectTab(active.id)}>
            Disconnect
          </button>
        )}
        {active?.profileId && (active.status === "disconnected" || active.status === "error") && (
          <button type="button" onClick={() => void s.connectTab(active.id, active.profileId!)}>
            Reconnect
          </button>
        )}
        <ToolsMenu />
        <button type="button" aria-label="Settings" title="Settings" onClick={() => s.setSettingsOpen(true)}>
          <Icon name="settings" />
        </button>
      </header>
      <Tabs />
      <Workspace platform={platform} />
      <StatusBar />
      {/* What the program's start-up self-check reads: the version app_info answered. */}
      <span data-field="version" hidden>
        {version}
      </span>
      <ToolHost />
      <AuthPromptDialog />
      {siteManagerOpen && <SiteManager platform={platform} />}
      {settingsOpen && <SettingsDialog />}
      {aiSettingsOpen && <AiConnectionsDialog platform={platform} />}
      <ConflictDialog />
      <PreviewViewer />
      <DialogHost store={credentialStore(platform)} />
      <OrgCover />
      <Toasts />
    </div>
  );
}
