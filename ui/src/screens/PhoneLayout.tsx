// The main window in phone mode: a header, one view at a time (files, transfers, assistant, log,
// messages) above a bottom navigation, and the menu sheet that holds the rest. The files view shows
// the active tab's connection, the open sites, the two panes (one of them alone when focused) and,
// while transfers are under way, the transfer strip. "editor-open" shows the editor full screen (it
// is loaded only then, so the code component stays out of the page until a file is edited).
import { lazy, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { on, type JobState } from "../api";
import { PRODUCT_NAME } from "../product";
import { AiConnectionsDialog } from "./AiConnections";
import { AssistantPanel } from "./AssistantPanel";
import { ConflictDialog } from "./ConflictDialog";
import { AuthPromptDialog } from "./ConnectDialogs";
import { ContextMenu, type MenuLine } from "./ContextMenu";
import { FilePane } from "./FilePane";
import { HistoryPanel } from "./HistoryPanel";
import { Icon } from "./Icon";
import { DialogHost, Toasts } from "./Layers";
import { LogView } from "./LogView";
import { MessagesPanel } from "./MessagesPanel";
import { OrgCover } from "./OrgCover";
import { connectionStrip } from "./phoneLayout";
import { PreviewViewer } from "./PreviewViewer";
import { SettingsDialog } from "./SettingsDialog";
import { credentialStore, SiteManager } from "./SiteManager";
import { ToolHost } from "./ToolHost";
import { toolsMenuItems } from "./ToolsMenu";
import { TransfersPanel } from "./TransfersPanel";
import { TransferStrip } from "./TransferStrip";
import { UpdateBanner } from "./UpdateBanner";
import { appStore, useApp } from "./useApp";
import "./phone.css";

const EditorWindow = lazy(() => import("../editor/EditorWindow").then((m) => ({ default: m.EditorWindow })));

type View = "files" | "transfers" | "ai" | "log" | "messages";
type Focus = "local" | "remote" | null;

const UNFINISHED: ReadonlySet<JobState> = new Set(["queued", "preparing", "active", "paused", "retry_wait", "verifying", "conflict"]);
const BUSY: ReadonlySet<JobState> = new Set(["active", "preparing", "verifying"]);

function ConnectionStripView() {
  const tab = useApp((s) => s.tabs.find((t) => t.id === s.activeTabId));
  const site = useApp((s) => s.profiles.find((p) => p.id === tab?.profileId));
  const c = connectionStrip(tab, site);
  const s = appStore.getState();
  const act = () => {
    if (!tab || c.button === "Sites") s.setSiteManagerOpen(true);
    else if (c.button === "Connect") void s.connectTab(tab.id, tab.profileId!);
    else void s.disconnectTab(tab.id);
  };
  return (
    <div className={`connection-strip ${tab?.status ?? "disconnected"}`} data-field="connection-strip">
      <Icon name={c.icon} size={20} />
      <div className="lines">
        <span className="title">{c.first}</span>
        <span className="muted">{c.second}</span>
      </div>
      {c.badge && <span className="badge">{c.badge}</span>}
      <button type="button" onClick={act}>
        {c.button}
      </button>
    </div>
  );
}

function OpenSites() {
  const tabs = useApp((s) => s.tabs);
  const activeId = useApp((s) => s.activeTabId);
  const s = appStore.getState();
  const open = tabs.filter((t) => t.profileId && t.status !== "disconnected");
  return (
    <nav className="open-sites" aria-label="Open sites">
      <span className="muted">Open sites</span>
      {open.map((t) => (
        <span key={t.id} className={`tab${t.id === activeId ? " active" : ""}`}>
          <button type="button" onClick={() => s.setActiveTab(t.id)}>
            <span className={`dot ${t.status}`} aria-hidden="true" />
            {t.title}
          </button>
          <button type="button" className="icon" aria-label={`Close ${t.title}`} onClick={() => void s.closeTab(t.id)}>
            ×
          </button>
        </span>
      ))}
      <button type="button" onClick={() => s.setSiteManagerOpen(true)}>
        + Site
      </button>
    </nav>
  );
}

function FilesView({ focus, setFocus }: { focus: Focus; setFocus: (f: Focus) => void }) {
  const activeId = useApp((s) => s.activeTabId);
  const connected = useApp((s) => s.tabs.find((t) => t.id === s.activeTabId)?.status === "connected");
  const jobs = useApp((s) => s.jobs);
  const unfinished = useMemo(() => Object.values(jobs).filter((j) => UNFINISHED.has(j.state)), [jobs]);
  const toggle = (side: "local" | "remote") => () => setFocus(focus === side ? null : side);
  return (
    <div className="files-view">
      <ConnectionStripView />
      <OpenSites />
      {activeId && (
        <div className={`phone-panes${focus ? ` focus-${focus}` : ""}`}>
          {focus !== "remote" && <FilePane key={`${activeId}-local`} tabId={activeId} side="local" focused={focus === "local"} onFocusToggle={toggle("local")} />}
          {focus === null && (
            <button
              type="button"
              className="phone-transfer"
              aria-label="Transfer the selected files to the other side"
              title="Transfer selected"
              disabled={!connected}
              onClick={() => window.dispatchEvent(new Event("zav:transfer-selection"))}
            >
              <Icon name="twoWay" />
            </button>
          )}
          {focus !== "local" && <FilePane key={`${activeId}-remote`} tabId={activeId} side="remote" focused={focus === "remote"} onFocusToggle={toggle("remote")} />}
        </div>
      )}
      {unfinished.length > 0 && <TransferStrip jobs={unfinished} />}
    </div>
  );
}

export function PhoneLayout({ platform, version }: { platform: string; version: string }) {
  const [view, setView] = useState<View>("files");
  const [focus, setFocus] = useState<Focus>(null);
  const [sheet, setSheet] = useState(false);
  const [editing, setEditing] = useState(false);
  useEffect(() => {
    const listening = on("editor-open", () => setEditing(true));
    return () => void listening.then((stop) => stop());
  }, []);
  const siteManagerOpen = useApp((s) => s.siteManagerOpen);
  const settingsOpen = useApp((s) => s.settingsOpen);
  const aiSettingsOpen = useApp((s) => s.aiSettingsOpen);
  const signedIn = useApp((s) => s.org?.signed_in === true);
  const unread = useApp((s) => s.inbox.unread);
  const jobs = useApp((s) => s.jobs);
  const busy = useMemo(() => Object.values(jobs).filter((j) => BUSY.has(j.state)).length, [jobs]);
  const activeConnected = useApp((s) => s.tabs.find((t) => t.id === s.activeTabId)?.status === "connected");
  const activeId = useApp((s) => s.activeTabId);
  // Back to the files whenever the active tab becomes connected.
  const wasConnected = useRef(false);
  useEffect(() => {
    if (activeConnected && !wasConnected.current) setView("files");
    wasConnected.current = activeConnected;
  }, [activeConnected, activeId]);
  const s = appStore.getState();
  const shownView = view === "messages" && !signedIn ? "files" : view;

  const sheetItems: MenuLine[] = [
    { label: "Sites", icon: "server", action: () => s.setSiteManagerOpen(true) },
    { label: "AI assistant", action: () => setView("ai") },
    ...(signedIn ? [{ label: unread > 0 ? `Messages (${unread} new)` : "Messages", action: () => setView("messages") }] : []),
    { label: "Transfer history", icon: "history", action: () => setView("transfers") },
    { label: "Log", icon: "log", action: () => setView("log") },
    "separator",
    ...toolsMenuItems(true),
    "separator",
    { label: "Settings", icon: "settings", action: () => s.setSettingsOpen(true) },
  ];
  const nav: { label: string; current: boolean; badge: number; act: () => void }[] = [
    { label: "Home", current: shownView === "files", badge: 0, act: () => setView("files") },
    { label: "Bookmarks", current: false, badge: 0, act: () => s.setSiteManagerOpen(true) },
    { label: "History", current: shownView === "transfers", badge: busy, act: () => setView("transfers") },
    { label: "Settings", current: false, badge: 0, act: () => s.setSettingsOpen(true) },
    { label: "More", current: shownView === "ai" || shownView === "log" || shownView === "messages", badge: unread, act: () => setSheet(true) },
  ];

  return (
    <div className="main-window phone-window" data-app-info="ready">
      <header className="toolbar phone-header">
        <button type="button" aria-label="Menu" title="Menu" onClick={() => setSheet(true)}>
          <Icon name="menu" />
        </button>
        <h1>{PRODUCT_NAME}</h1>
        <span className="spacer" />
        <button type="button" onClick={() => s.setSiteManagerOpen(true)}>
          Sites
        </button>
        <button type="button" aria-label={focus ? "Show both panes" : "Showing both panes"} aria-pressed={focus === null} onClick={() => setFocus(null)}>
          <Icon name="columns" />
        </button>
        <button type="button" aria-label="Settings" title="Settings" onClick={() => s.setSettingsOpen(true)}>
          <Icon name="settings" />
        </button>
      </header>
      <UpdateBanner />
      <main className="phone-view" data-view={shownView}>
        {shownView === "files" ? (
          <FilesView focus={focus} setFocus={setFocus} />
        ) : shownView === "transfers" ? (
          <>
            <TransfersPanel />
            <HistoryPanel />
          </>
        ) : shownView === "ai" ? (
          <AssistantPanel platform={platform} />
        ) : shownView === "log" ? (
          <LogView />
        ) : (
          <MessagesPanel />
        )}
      </main>
      <nav className="bottom-nav" aria-label="Sections">
        {nav.map((n) => (
          <button key={n.label} type="button" aria-current={n.current ? "page" : undefined} onClick={n.act}>
            {n.label}
            {n.badge > 0 && <span className="badge">{n.badge}</span>}
          </button>
        ))}
      </nav>
      <span data-field="version" hidden>
        {version}
      </span>
      {sheet && <ContextMenu x={0} y={0} items={sheetItems} label="Menu" onClose={() => setSheet(false)} sheet />}
      {siteManagerOpen && <SiteManager platform={platform} />}
      <ConflictDialog />
      <ToolHost />
      <AuthPromptDialog />
      <OrgCover />
      {settingsOpen && <SettingsDialog />}
      {aiSettingsOpen && <AiConnectionsDialog platform={platform} />}
      <PreviewViewer />
      {editing && (
        <Suspense fallback={null}>
          <EditorWindow inPage={{ onLeave: () => setEditing(false) }} />
        </Suspense>
      )}
      <DialogHost store={credentialStore(platform)} />
      <Toasts />
    </div>
  );
}
