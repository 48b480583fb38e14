// One side of a session tab: the head with the source chooser or title and the tool row, the path
// field and filter, breadcrumbs, a sortable filtered table drawn as a virtual list (only the rows in
// view plus 12 each side exist), keyboard and mouse selection, the context menu, dragging entries
// to other panes or folders, and a footer with the counts. What the actions do is in fileActions.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useMemo, useRef, useState } from "react";
import { editEntries, editLabel } from "../editor/openInEditor";
import { shortcut } from "../keys";
import { PHONE, thisDevice } from "../phone";
import { dateTimeText, firstEntries, kindLabel, nameFilter, pathCrumbs, sizeText, sortEntries, type SortColumn } from "../format";
import { hasNameOrder, nameOrder } from "../nameOrder";
import type { SessionTab, Side } from "../store/appStore";
import type { EntryView } from "../store/backend";
import { ContextMenu, type MenuLine } from "./ContextMenu";
import {
  archiveEnding,
  compressEntries,
  deleteEntries,
  extractArchive,
  newFile,
  newFolder,
  renameEntry,
  sessionOf,
  sideConnected,
  transferEntries,
  type PanePlace,
} from "./fileActions";
import { HoverPreview } from "./HoverPreview";
import { isPreviewable, mediaKind, viewerItems } from "./media";
import { Icon, type IconName } from "./Icon";
import { paneAbilities } from "./paneAbilities";
import { phoneDetail, TILE_ICON, tileOf } from "./phoneRows";
import { clickRow, cursorTarget, footerText, moveCursor, NO_SELECTION, type Selection } from "./paneSelection";
import { beginRowDrag } from "./rowDrag";
import { appStore, useApp } from "./useApp";
import "./panes.css";

const ROW_HEIGHT = PHONE ? 48 : 26;
// A touch held this long on a row opens the menu; moving further than this first cancels it.
const HOLD_MS = 450;
const HOLD_SLOP = 10;
const OVERSCAN = 12;
// From this many entries a new listing shows its first FIRST_ROWS rows before its whole order.
const EARLY_FROM = 20_000;
const FIRST_ROWS = 80;
const COLUMNS: { key: SortColumn; label: string }[] = [
  { key: "name", label: "Name" },
  { key: "size", label: "Size" },
  { key: "kind", label: "Type" },
  { key: "modified", label: "Modified" },
];

type Shown = EntryView & { hidden?: boolean; permissions?: string | null };
const NO_ENTRIES: Shown[] = [];

const kindIcon = (e: EntryView): IconName => (e.kind === "dir" ? "folder" : e.kind === "symlink" ? "link" : "file");

// Focus the rows of the next (or previous) file pane on the page: Tab moves between panes.
function focusOtherPane(from: HTMLElement, backwards: boolean) {
  const all = [...document.querySelectorAll<HTMLElement>(".pane [data-rows]")];
  if (all.length < 2) return false;
  const at = all.indexOf(from);
  all[(at + (backwards ? all.length - 1 : 1)) % all.length].focus();
  return true;
}

function NotConnected({ tab, session }: { tab: SessionTab; session: SessionTab }) {
  const site = useApp((s) => s.profiles.find((p) => p.id === session.profileId));
  if (session.status === "connecting")
    return (
      <div className="not-connected">
        <div className="spinner" aria-hidden="true" />
        <p role="status">{session.stage}</p>
      </div>
    );
  if (session.status === "error")
    return (
      <div className="not-connected">
        <Icon name="warning" size={28} />
        <p role="alert" className="error">
          {session.error}
        </p>
        {site?.protocol === "device" && <p className="muted">Trying again every 10 seconds…</p>}
        {session.profileId && (
          <button type="button" onClick={() => void appStore.getState().connectTab(session.id, session.profileId!)}>
            Reconnect
          </button>
        )}
      </div>
    );
  return (
    <div className="not-connected" data-tab={tab.id}>
      <Icon name="server" size={28} />
      <p>Not connected.</p>
      <button type="button" onClick={() => appStore.getState().setSiteManagerOpen(true)}>
        Open Site Manager
      </button>
    </div>
  );
}

// Whether the site of a connected session keeps deleted files (asked again for each session; a
// failure counts as no).
function useKeepsVersions(sessionId: string | null) {
  const [keeps, setKeeps] = useState(false);
  useEffect(() => {
    setKeeps(false);
    if (!sessionId) return;
    let current = true;
    appStore.getState().remoteHasVersions(sessionId).then(
      (yes) => current && setKeeps(yes),
      () => current && setKeeps(false),
    );
    return () => {
      current = false;
    };
  }, [sessionId]);
  return keeps;
}

// In the phone layout a pane can be focused (shown alone); its head toggles that.
export function FilePane({ tabId, side, focused = false, onFocusToggle }: { tabId: string; side: Side; focused?: boolean; onFocusToggle?: () => void }) {
  const tab = useApp((s) => s.tabs.find((t) => t.id === tabId));
  const tabs = useApp((s) => s.tabs);
  const showHiddenSetting = useApp((s) => Boolean(s.settings?.showHidden));
  const clipboard = useApp((s) => s.siteClipboard);
  const org = useApp((s) => s.org);
  const pane = tab?.[side];
  const [sort, setSort] = useState<{ column: SortColumn; ascending: boolean }>({ column: "name", ascending: true });
  const [filter, setFilter] = useState("");
  const [showHidden, setShowHidden] = useState(showHiddenSetting);
  const [pathField, setPathField] = useState(pane?.path ?? "");
  const [sel, setSel] = useState<Selection>(NO_SELECTION);
  const [menu, setMenu] = useState<{ x: number; y: number } | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const hoverOn = useApp((s) => s.settings?.hoverPreview !== false);
  // The hover preview: the row's entry and the pointer, shown once the timer fired.
  const [hover, setHover] = useState<{ entry: EntryView; x: number; y: number; shown: boolean } | null>(null);
  const hoverTimer = useRef<number | undefined>(undefined);
  const endHover = () => {
    window.clearTimeout(hoverTimer.current);
    setHover(null);
  };
  useEffect(() => () => window.clearTimeout(hoverTimer.current), []);
  // A held touch: its timer and start point; once the menu opened, the click that follows is swallowed.
  const hold = useRef<{ timer: number; x: number; y: number } | null>(null);
  const swallowUntil = useRef(0);
  const endHold = () => {
    if (hold.current) window.clearTimeout(hold.current.timer);
    hold.current = null;
  };
  useEffect(() => endHold, []);
  const paneSession = useApp((s) => {
    const t = s.tabs.find((x) => x.id === tabId);
    return t ? sessionOf(s, t, side) : null;
  });
  const keepsVersions = useKeepsVersions(paneSession?.status === "connected" ? paneSession.sessionId : null);
  // Server archives need commands run on the server.
  const runsCommands = paneSession?.features?.exec === true;

  // The phone layout's transfer button asks every pane to send its selection to the other side.
  const transferNow = useRef(() => {});
  useEffect(() => {
    if (!PHONE) return;
    const send = () => transferNow.current();
    window.addEventListener("zav:transfer-selection", send);
    return () => window.removeEventListener("zav:transfer-selection", send);
  }, []);
  useEffect(() => setShowHidden(showHiddenSetting), [showHiddenSetting]);
  useEffect(() => setPathField(pane?.path ?? ""), [pane?.path]);
  useEffect(() => setSel(NO_SELECTION), [pane?.listing]);

  const all = (pane?.listing?.entries ?? NO_ENTRIES) as Shown[];
  // A large listing whose name order is not worked out yet shows its first rows at once (one pass)
  // and its whole order on the next turn, once those rows are painted.
  const [sortedFor, setSortedFor] = useState<readonly Shown[] | null>(null);
  const early = all.length >= EARLY_FROM && sortedFor !== all && !hasNameOrder(all);
  useEffect(() => {
    if (!early) return;
    // A timer started in a frame's callback runs after that frame is painted.
    let timer: number | undefined;
    const frame = window.requestAnimationFrame(() => {
      timer = window.setTimeout(() => {
        nameOrder(all);
        setSortedFor(all);
      }, 0);
    });
    return () => {
      window.cancelAnimationFrame(frame);
      window.clearTimeout(timer);
    };
  }, [all, early]);
  // Sorted once per listing and order (the name order is kept with the listing), then filtered.
  const ordered = useMemo(() => (early ? null : sortEntries(all, sort.column, sort.ascending)), [all, sort, early]);
  const { shown, shownCount } = useMemo(() => {
    const matches = nameFilter(filter);
    const keep = (e: Shown) => (showHidden || !e.hidden) && matches(e.name);
    if (!ordered) {
      const { first, matched } = firstEntries(all, sort.column, sort.ascending, keep, FIRST_ROWS);
      return { shown: first, shownCount: matched };
    }
    const list = showHidden && !filter.trim() ? ordered : ordered.filter(keep);
    return { shown: list, shownCount: list.length };
  }, [all, ordered, sort, showHidden, filter]);
  const paths = useMemo(() => shown.map((e) => e.path), [shown]);
  // Walked only when something is selected (not on every scroll frame).
  const selected = useMemo(() => (sel.selected.size === 0 ? [] : shown.filter((e) => sel.selected.has(e.path))), [shown, sel.selected]);
  const rows = useVirtualizer({
    count: shownCount,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
  });

  if (!tab || !pane) return null;
  const s = appStore.getState();
  const place: PanePlace = { tabId, side };
  const remote = side === "remote";
  const session = sessionOf({ tabs }, tab, side);
  const otherSide: Side = remote ? "local" : "remote";
  const other = sessionOf({ tabs }, tab, otherSide);
  const level = (id: string | null | undefined) => (org ? s.levelOf(id) : null);
  const sideState = (t: SessionTab | null) => t && { title: t.title, connected: sideConnected(t), level: level(t.profileId) };
  const can = paneAbilities({
    remote,
    self: sideState(session),
    other: sideState(other),
    tabConnected: tab.status === "connected",
    selected: selected.length,
    clipboard: Boolean(clipboard),
  });
  const { connected, full, transfer, canTransfer, canPaste } = can;
  const otherTitle = other ? other.title : thisDevice();

  const navigate = (path: string) => void s.navigate(tabId, side, path);
  const open = (e: EntryView) => {
    if (e.kind === "dir" || e.kind === "symlink") navigate(e.path);
    else void transferEntries(place, [e]);
  };
  // The viewer over this pane's shown pictures, videos and sounds, at `entry`.
  const preview = (entry: EntryView | undefined) => {
    if (!entry || !isPreviewable(entry)) return;
    if (session && (!connected || !session.sessionId)) {
      s.toast("error", "Connect to a server first.");
      return;
    }
    const { items, index } = viewerItems(shown, entry.path, session ? session.sessionId : null);
    s.openViewer(items, index);
  };
  const sortBy = (column: SortColumn) => setSort((x) => ({ column, ascending: x.column === column ? !x.ascending : true }));
  const clipWhat = clipboard ? (clipboard.entries.length === 1 ? clipboard.entries[0].name : `${clipboard.entries.length} items`) : "";
  const paste = () => void s.pasteToSite(session!.id, pane.path);
  const selectedBytes = selected.reduce((sum, e) => sum + (e.kind === "dir" ? 0 : (e.size ?? 0)), 0);
  const sourceTabs = tabs.filter((t) => t.id !== tabId && t.sessionId && t.status === "connected");
  const showChooser = !remote && (tab.localSource !== null || sourceTabs.length > 0);

  const cursorTo = (to: number, shift: boolean) => {
    const next = moveCursor(sel, paths, to, shift);
    setSel(next);
    if (next.cursor >= 0) rows.scrollToIndex(next.cursor);
  };
  const onRowsKey = (e: React.KeyboardEvent<HTMLDivElement>) => {
    endHover();
    const mod = e.ctrlKey || e.metaKey;
    const target = cursorTarget(e.key, sel.cursor, shown.length);
    if (target !== null) {
      cursorTo(target, e.shiftKey);
    } else if (e.key === "Enter") {
      if (mod) void transferEntries(place, selected);
      else if (sel.cursor >= 0 && shown[sel.cursor]) open(shown[sel.cursor]);
    } else if (e.key === "Backspace") {
      if (mod) void deleteEntries(place, selected, keepsVersions);
      else if (pane.listing?.parent) navigate(pane.listing.parent);
    } else if (e.key === "Delete") {
      if (full) void deleteEntries(place, selected, keepsVersions);
    } else if (e.key === "F2") {
      if (selected[0] && full) void renameEntry(place, selected[0]);
    } else if (e.key === " ") {
      preview(shown[sel.cursor]);
    } else if (e.key === "F4") {
      const cursorRow = shown[sel.cursor];
      void editEntries(place, selected.length ? selected : cursorRow ? [cursorRow] : []);
    } else if (e.key === "F5") {
      void s.refresh(tabId, side);
    } else if (mod && e.key.toLowerCase() === "a") {
      setSel({ selected: new Set(paths), anchor: sel.anchor, cursor: sel.cursor });
    } else if (mod && e.key.toLowerCase() === "c") {
      if (session && selected.length > 0) s.copyToSite(session.id, selected);
    } else if (mod && e.key.toLowerCase() === "v") {
      if (canPaste) paste();
    } else if (e.key === "Tab") {
      if (!focusOtherPane(e.currentTarget, e.shiftKey)) return;
    } else if (e.key === "ContextMenu") {
      setMenu({ x: 120, y: 120 });
    } else return;
    e.preventDefault();
  };

  transferNow.current = () => {
    if (selected.length > 0 && connected && can.otherConnected && tab.status === "connected") void transferEntries(place, selected);
  };

  const menuItems: MenuLine[] = [
    { label: session && other ? `Copy to ${otherTitle}` : transfer.label, icon: transfer.arrow, disabled: !canTransfer, action: () => void transferEntries(place, selected) },
    ...(session
      ? [
          { label: PHONE ? "Copy to another site" : `Copy to another site (${shortcut("C")})`, disabled: !(selected.length > 0 && connected), action: () => s.copyToSite(session.id, selected) },
          { label: clipboard ? `Paste ${clipWhat} from ${clipboard.siteName}` : "Paste from another site", disabled: !canPaste, action: paste },
        ]
      : []),
    { label: "Open", disabled: !(selected.length === 1 && selected[0].kind === "dir"), action: () => open(selected[0]) },
    { label: PHONE ? "Preview" : "Preview (Space)", disabled: !(selected.length === 1 && isPreviewable(selected[0]) && connected), action: () => preview(selected[0]) },
    { label: editLabel(selected), disabled: !(selected.some((e) => e.kind === "file") && connected), action: () => void editEntries(place, selected) },
    "separator",
    { label: "New folder", disabled: !can.mayWrite, action: () => void newFolder(place) },
    { label: "New file…", disabled: !can.newFolder, action: () => void newFile(place) },
    { label: "Rename", disabled: !can.canRename, action: () => void renameEntry(place, selected[0]) },
    ...(session && runsCommands && connected
      ? [
          { label: "Compress on server…", disabled: !(selected.length > 0 && full), action: () => void compressEntries(place, selected) },
          {
            label: "Extract on server…",
            disabled: !(selected.length === 1 && full && archiveEnding(selected[0].name) !== null),
            action: () => void extractArchive(place, selected[0]),
          },
        ]
      : []),
    {
      label: "Permissions…",
      disabled: !(selected.length > 0 && connected && full && (session !== null || !navigator.userAgent.includes("Windows"))),
      action: () => s.openTool({ kind: "permissions", tabId, side, entries: selected }),
    },
    {
      label: session ? (keepsVersions ? "Delete (kept for restore)…" : "Delete…") : PHONE ? "Delete…" : "Delete / Move to Trash…",
      danger: true,
      disabled: !can.canDelete,
      action: () => void deleteEntries(place, selected, keepsVersions),
    },
    "separator",
    ...(session && keepsVersions
      ? [
          {
            label: selected.length === 1 && selected[0].kind !== "dir" ? `Earlier versions of ${selected[0].name}…` : "ZAV Safe Net: deleted here…",
            action: () =>
              s.openTool({
                kind: "versions",
                tabId: session.id,
                dir: pane.path,
                name: selected.length === 1 && selected[0].kind !== "dir" ? selected[0].name : null,
              }),
          },
        ]
      : []),
    { label: "Search in this folder…", disabled: !connected, action: () => s.openTool({ kind: "search", tabId, side }) },
    { label: "Refresh", action: () => void s.refresh(tabId, side) },
  ];

  const chooser = (
    <select aria-label="Show in this pane" value={tab.localSource ?? ""} onChange={(e) => void s.setLocalSource(tabId, e.target.value || null)}>
      <option value="">{thisDevice()}</option>
      {sourceTabs.map((t) => (
        <option key={t.id} value={t.id}>
          {t.title}
        </option>
      ))}
    </select>
  );
  const parentButton = (
    <button
      type="button"
      aria-label="Parent folder"
      title="Parent folder (Backspace)"
      disabled={!connected || !pane.listing?.parent}
      onClick={() => pane.listing?.parent && navigate(pane.listing.parent)}
    >
      <Icon name="up" />
    </button>
  );
  const newFolderButton = (
    <button type="button" aria-label="New folder" title="New folder" disabled={!can.newFolder} onClick={() => void newFolder(place)}>
      <Icon name="newFolder" />
    </button>
  );
  const pasteButton = session && clipboard && (
    <button
      type="button"
      aria-label={`Paste from ${clipboard.siteName}`}
      title={`Paste ${clipWhat} from ${clipboard.siteName} here (${shortcut("V")})`}
      disabled={!canPaste}
      onClick={paste}
    >
      <Icon name="clipboard" />
    </button>
  );
  const phoneTitle = session ? (session.status === "connected" || session.status === "connecting" ? session.title : "Remote") : thisDevice();
  const title = session ? (session.status === "connected" ? session.stage : "Remote site") : thisDevice();
  return (
    <section
      className="pane"
      data-side={side}
      data-path={pane.path}
      data-pane-tab={tabId}
      data-connected={connected ? "1" : "0"}
      aria-label={remote ? "Remote files" : "Local files"}
    >
      {PHONE ? (
        <>
          <button type="button" className="phone-head" aria-label={`${remote ? "Remote" : "Local"} folder, ${focused ? "shrink" : "expand"}`} onClick={onFocusToggle}>
            <Icon name={session ? "database" : "phone"} size={20} />
            <span className="lines">
              <span className="title">{phoneTitle}</span>
              <span className="muted">{connected ? pane.path || "/" : "Not connected"}</span>
            </span>
            <Icon name={focused ? "chevronDown" : "chevronUp"} />
          </button>
          <div className="pane-head">
            {showChooser && chooser}
            <span className="spacer" />
            <button type="button" aria-label="Home folder" title="Home folder" disabled={!connected || !pane.home} onClick={() => navigate(pane.home)}>
              <Icon name="home" />
            </button>
            {parentButton}
            {newFolderButton}
            {pasteButton}
            <button type="button" aria-label="More actions" title="More actions" onClick={() => setMenu({ x: 0, y: 0 })}>
              <Icon name="more" />
            </button>
          </div>
        </>
      ) : (
        <div className="pane-head">
          <Icon name={session ? "server" : "home"} />
          {showChooser ? (
            chooser
          ) : (
            <span className="title" title={session ? undefined : "Local site"}>
              {title}
            </span>
          )}
          <span className="spacer" />
          {parentButton}
          <button type="button" aria-label="Refresh" title="Refresh (F5)" disabled={!connected} onClick={() => void s.refresh(tabId, side)}>
            <Icon name="refresh" />
          </button>
          {newFolderButton}
          {pasteButton}
          <button type="button" aria-pressed={showHidden} title="Show hidden files" aria-label="Show hidden files" onClick={() => setShowHidden(!showHidden)}>
            .*
          </button>
          <button type="button" className="transfer" title={transfer.tip} disabled={!canTransfer} onClick={() => void transferEntries(place, selected)}>
            <Icon name={transfer.arrow} /> {transfer.label}
          </button>
        </div>
      )}
      <form
        className="path-bar"
        onSubmit={(e) => {
          e.preventDefault();
          if (pathField.trim()) navigate(pathField.trim());
        }}
      >
        <input
          aria-label={remote ? "Remote path" : "Local path"}
          placeholder={session ? "Server folder, e.g. /public_html" : "Folder on this device"}
          spellCheck={false}
          autoCorrect="off"
          autoCapitalize="off"
          disabled={!connected}
          value={pathField}
          onChange={(e) => setPathField(e.target.value)}
          onKeyDown={(e) => {
            // The bar holds two fields and no submit button, so Enter never submits it by itself.
            if (e.key === "Enter") {
              e.preventDefault();
              if (pathField.trim()) navigate(pathField.trim());
            } else if (e.key === "Escape") setPathField(pane.path);
          }}
        />
        <input aria-label="Filter files" placeholder="Filter (e.g. *.log)" value={filter} onChange={(e) => setFilter(e.target.value)} />
      </form>
      <nav className="crumbs" aria-label="Breadcrumbs">
        {connected &&
          pane.path &&
          pathCrumbs(pane.path, Boolean(session)).map((c, i, list) => (
            <span key={c.path}>
              {i > 0 && <span className="sep" aria-hidden="true">›</span>}
              <button
                type="button"
                data-drop-folder={c.path}
                aria-current={i === list.length - 1 ? "location" : undefined}
                onClick={() => navigate(c.path)}
              >
                {c.name}
              </button>
            </span>
          ))}
      </nav>
      {!connected && session ? (
        <NotConnected tab={tab} session={session} />
      ) : (
        <div
          className="table"
          role="grid"
          aria-label={remote ? "Remote folder contents" : "Local folder contents"}
          aria-multiselectable="true"
          aria-rowcount={shownCount}
        >
          <div className="row head" role="row">
            {COLUMNS.map((c) => (
              <div
                key={c.key}
                role="columnheader"
                tabIndex={0}
                aria-sort={sort.column === c.key ? (sort.ascending ? "ascending" : "descending") : undefined}
                onClick={() => sortBy(c.key)}
                onKeyDown={(e) => {
                  if (e.key !== "Enter" && e.key !== " ") return;
                  e.preventDefault();
                  sortBy(c.key);
                }}
              >
                {c.label}
                {sort.column === c.key ? (sort.ascending ? " ▲" : " ▼") : ""}
              </div>
            ))}
            <div role="columnheader">Permissions</div>
          </div>
          {pane.loading && <progress aria-label="Loading folder" />}
          {pane.error && (
            <p role="alert" className="error">
              <Icon name="warning" /> {pane.error}
            </p>
          )}
          {!pane.loading && !pane.error && shownCount === 0 && (
            <p className="muted empty">{filter.trim() ? "No files match the filter." : "This folder is empty."}</p>
          )}
          <div
            ref={scroller}
            className="rows"
            data-rows=""
            tabIndex={0}
            aria-activedescendant={sel.cursor >= 0 ? `${tabId}-${side}-${sel.cursor}` : undefined}
            onKeyDown={onRowsKey}
            onPointerDownCapture={endHover}
            onScroll={endHover}
            onClick={(e) => e.target === e.currentTarget && setSel(NO_SELECTION)}
            onContextMenu={(e) => {
              e.preventDefault();
              setMenu({ x: e.clientX, y: e.clientY });
            }}
          >
            <div style={{ height: rows.getTotalSize(), position: "relative" }} onClick={(e) => e.target === e.currentTarget && setSel(NO_SELECTION)}>
              {rows.getVirtualItems().map((v) => {
                const e = shown[v.index];
                // Rows past the first ones of a large folder come with its whole order.
                if (!e) return null;
                const isSelected = sel.selected.has(e.path);
                return (
                  <div
                    key={e.path}
                    id={`${tabId}-${side}-${v.index}`}
                    role="row"
                    aria-selected={isSelected}
                    data-name={e.name}
                    data-drop-folder={e.kind === "dir" ? e.path : undefined}
                    className={`row${isSelected ? " selected" : ""}${sel.cursor === v.index ? " cursor" : ""}${e.hidden ? " hidden-entry" : ""}`}
                    style={{ position: "absolute", top: 0, left: 0, right: 0, height: ROW_HEIGHT, transform: `translateY(${v.start}px)` }}
                    onClick={(ev) => {
                      if (PHONE) {
                        // A tap opens a folder or link and picks a file; the click after a held touch is not a tap.
                        if (Date.now() < swallowUntil.current) {
                          swallowUntil.current = 0;
                          return;
                        }
                        if (e.kind === "dir" || e.kind === "symlink") open(e);
                        else setSel(clickRow(sel, paths, v.index, { shift: false, toggle: true }));
                        return;
                      }
                      setSel(clickRow(sel, paths, v.index, { shift: ev.shiftKey, toggle: ev.ctrlKey || ev.metaKey }));
                      scroller.current?.focus();
                    }}
                    onDoubleClick={() => !PHONE && open(e)}
                    onPointerEnter={(ev) => {
                      endHover();
                      if (PHONE) return;
                      const kind = mediaKind(e.name);
                      if (!hoverOn || !connected || e.kind !== "file" || (kind !== "image" && kind !== "video")) return;
                      if (session && !session.sessionId) return;
                      const at = { entry: e, x: ev.clientX, y: ev.clientY, shown: false };
                      setHover(at);
                      hoverTimer.current = window.setTimeout(() => setHover((h) => (h && h.entry.path === e.path ? { ...h, shown: true } : h)), 450);
                    }}
                    onPointerMove={(ev) => {
                      if (hold.current && Math.hypot(ev.clientX - hold.current.x, ev.clientY - hold.current.y) > HOLD_SLOP) endHold();
                      const x = ev.clientX;
                      const y = ev.clientY;
                      setHover((h) => (h && h.entry.path === e.path ? { ...h, x, y } : h));
                    }}
                    onPointerLeave={() => {
                      endHover();
                      endHold();
                    }}
                    onPointerUp={endHold}
                    onPointerCancel={endHold}
                    onContextMenu={(ev) => {
                      ev.preventDefault();
                      ev.stopPropagation();
                      if (!isSelected) setSel({ selected: new Set([e.path]), anchor: v.index, cursor: v.index });
                      setMenu({ x: ev.clientX, y: ev.clientY });
                    }}
                    onPointerDown={(ev) => {
                      if (PHONE) {
                        if (!ev.isPrimary) return;
                        // A new press: only the click that ends a held press is swallowed.
                        swallowUntil.current = 0;
                        endHold();
                        const x = ev.clientX;
                        const y = ev.clientY;
                        const timer = window.setTimeout(() => {
                          hold.current = null;
                          setSel((now) => (now.selected.has(e.path) ? { ...now, cursor: v.index } : { selected: new Set([e.path]), anchor: v.index, cursor: v.index }));
                          setMenu({ x, y });
                          swallowUntil.current = Date.now() + 400;
                        }, HOLD_MS);
                        hold.current = { timer, x, y };
                        return;
                      }
                      beginRowDrag(
                        ev,
                        { tabId, side, remote: Boolean(session) },
                        () => {
                          if (isSelected) return selected;
                          setSel({ selected: new Set([e.path]), anchor: v.index, cursor: v.index });
                          return [e];
                        },
                        () => setMenu(null),
                      );
                    }}
                  >
                    {PHONE ? (
                      <>
                        <div role="gridcell" className="name">
                          <Icon name={TILE_ICON[tileOf(e)]} size={24} className={`tile tile-${tileOf(e)}`} />
                          <span className="lines">
                            <span>{e.name}</span>
                            <span className="muted">{phoneDetail(e, null)}</span>
                          </span>
                        </div>
                        <button
                          type="button"
                          className="row-menu"
                          aria-label={`Actions for ${e.name}`}
                          onPointerDown={(ev) => ev.stopPropagation()}
                          onClick={(ev) => {
                            ev.stopPropagation();
                            setSel({ selected: new Set([e.path]), anchor: v.index, cursor: v.index });
                            setMenu({ x: 0, y: 0 });
                          }}
                        >
                          <Icon name="kebab" />
                        </button>
                      </>
                    ) : (
                      <>
                        <div role="gridcell" className="name">
                          <Icon name={kindIcon(e)} /> {e.name}
                          {e.lossy && (
                            <span className="lossy-name" title="This name is not valid UTF-8 text: it is shown approximately and can't be used here.">
                              {" "}(unreadable name)
                            </span>
                          )}
                        </div>
                        <div role="gridcell">{e.kind === "dir" ? "" : sizeText(e.size)}</div>
                        <div role="gridcell">{kindLabel(e)}</div>
                        <div role="gridcell">{dateTimeText(e.modified)}</div>
                        <div role="gridcell" className="mono">
                          {e.permissions ?? ""}
                        </div>
                      </>
                    )}
                  </div>
                );
              })}
            </div>
          </div>
        </div>
      )}
      <footer className="pane-foot" aria-live="polite">
        {footerText(selected.length, selectedBytes, shownCount, all.length, (n) => sizeText(n))}
      </footer>
      {hover?.shown && !menu && (
        <HoverPreview
          key={hover.entry.path}
          item={{ name: hover.entry.name, path: hover.entry.path, size: hover.entry.size ?? null, sessionId: session ? session.sessionId : null }}
          x={hover.x}
          y={hover.y}
        />
      )}
      {menu && <ContextMenu x={menu.x} y={menu.y} items={menuItems} onClose={() => setMenu(null)} />}
    </section>
  );
}
