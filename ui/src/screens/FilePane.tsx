// One side of a session tab: path field, parent and refresh, a sortable filtered table drawn as a
// virtual list (only the rows in view exist), and a footer with the count.
import { useVirtualizer } from "@tanstack/react-virtual";
import { useEffect, useMemo, useRef, useState } from "react";
import { dateTimeText, kindLabel, nameMatches, sizeText, sortEntries, type SortColumn } from "../format";
import type { EntryView } from "../store/backend";
import type { Side } from "../store/appStore";
import { appStore, useApp } from "./useApp";

const ROW_HEIGHT = 26;
const COLUMNS: { key: SortColumn; label: string }[] = [
  { key: "name", label: "Name" },
  { key: "size", label: "Size" },
  { key: "kind", label: "Type" },
  { key: "modified", label: "Modified" },
];

type Shown = EntryView & { hidden?: boolean; permissions?: string | null };

export function FilePane({ tabId, side }: { tabId: string; side: Side }) {
  const tab = useApp((s) => s.tabs.find((t) => t.id === tabId));
  const showHiddenSetting = useApp((s) => Boolean(s.settings?.showHidden));
  const pane = tab?.[side];
  const remote = side === "remote";
  const connected = !remote || tab?.status === "connected";
  const [sort, setSort] = useState<{ column: SortColumn; ascending: boolean }>({ column: "name", ascending: true });
  const [filter, setFilter] = useState("");
  const [showHidden, setShowHidden] = useState(showHiddenSetting);
  const [pathField, setPathField] = useState(pane?.path ?? "");
  const [selected, setSelected] = useState<ReadonlySet<string>>(new Set());
  const scroller = useRef<HTMLDivElement>(null);

  useEffect(() => setShowHidden(showHiddenSetting), [showHiddenSetting]);
  useEffect(() => setPathField(pane?.path ?? ""), [pane?.path]);
  useEffect(() => setSelected(new Set()), [pane?.listing]);

  const all = (pane?.listing?.entries ?? []) as Shown[];
  const shown = useMemo(
    () =>
      sortEntries(
        all.filter((e) => (showHidden || !e.hidden) && nameMatches(e.name, filter)),
        sort.column,
        sort.ascending,
      ),
    [all, showHidden, filter, sort],
  );
  const rows = useVirtualizer({
    count: shown.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: 12,
  });

  if (!tab || !pane) return null;
  const { navigate, refresh } = appStore.getState();
  const hiddenCount = all.length - all.filter((e) => showHidden || !e.hidden).length;
  const open = (e: Shown) => e.kind === "dir" && void navigate(tabId, side, e.path);
  const sortBy = (column: SortColumn) =>
    setSort((s) => ({ column, ascending: s.column === column ? !s.ascending : true }));

  return (
    <section className="pane" data-side={side} data-path={pane.path} aria-label={remote ? "Remote files" : "Local files"}>
      <div className="pane-head">
        <span className="title">{remote ? (tab.status === "connected" ? tab.title : "Server") : "This computer"}</span>
        <span className="spacer" />
        <button
          type="button"
          aria-label="Parent folder"
          title="Parent folder (Backspace)"
          disabled={!connected || !pane.listing?.parent}
          onClick={() => pane.listing?.parent && void navigate(tabId, side, pane.listing.parent)}
        >
          ↑
        </button>
        <button type="button" aria-label="Refresh" title="Refresh (F5)" disabled={!connected} onClick={() => void refresh(tabId, side)}>
          ⟳
        </button>
        <button type="button" aria-pressed={showHidden} title="Show hidden files" onClick={() => setShowHidden(!showHidden)}>
          .*
        </button>
      </div>
      <form
        className="path-bar"
        onSubmit={(e) => {
          e.preventDefault();
          if (pathField.trim()) void navigate(tabId, side, pathField.trim());
        }}
      >
        <input
          aria-label={remote ? "Remote path" : "Local path"}
          placeholder={remote ? "Server folder, e.g. /public_html" : "Folder on this device"}
          spellCheck={false}
          autoCorrect="off"
          disabled={!connected}
          value={pathField}
          onChange={(e) => setPathField(e.target.value)}
        />
        <input aria-label="Filter" placeholder="Filter" value={filter} onChange={(e) => setFilter(e.target.value)} />
      </form>
      {!connected ? (
        <div className="not-connected">
          <p className={tab.status === "error" ? "error" : undefined}>
            {tab.status === "connecting" ? tab.stage : tab.status === "error" ? tab.error : "Not connected"}
          </p>
          <button type="button" onClick={() => appStore.getState().setSiteManagerOpen(true)}>
            Site Manager
          </button>
        </div>
      ) : (
        <div className="table" role="grid" aria-label={remote ? "Remote folder contents" : "Local folder contents"} aria-multiselectable="true" aria-rowcount={shown.length}>
          <div className="row head" role="row">
            {COLUMNS.map((c) => (
              <div key={c.key} role="columnheader" tabIndex={0} onClick={() => sortBy(c.key)} onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && sortBy(c.key)}>
                {c.label}
                {sort.column === c.key ? (sort.ascending ? " ▲" : " ▼") : ""}
              </div>
            ))}
            <div role="columnheader">Permissions</div>
          </div>
          {pane.loading && <progress aria-label="Loading folder" />}
          {pane.error && (
            <p role="alert" className="error">
              ⚠ {pane.error}
            </p>
          )}
          {!pane.loading && !pane.error && shown.length === 0 && (
            <p className="muted empty">{filter.trim() ? "No files match the filter." : "This folder is empty."}</p>
          )}
          <div ref={scroller} className="rows">
            <div style={{ height: rows.getTotalSize(), position: "relative" }}>
              {rows.getVirtualItems().map((v) => {
                const e = shown[v.index];
                return (
                  <div
                    key={e.path}
                    role="row"
                    aria-selected={selected.has(e.path)}
                    data-name={e.name}
                    className={`row${selected.has(e.path) ? " selected" : ""}`}
                    style={{ position: "absolute", top: 0, left: 0, right: 0, height: ROW_HEIGHT, transform: `translateY(${v.start}px)` }}
                    onClick={(ev) =>
                      setSelected((s) => {
                        const next = new Set(ev.ctrlKey || ev.metaKey ? s : []);
                        if (next.has(e.path)) next.delete(e.path);
                        else next.add(e.path);
                        return next;
                      })
                    }
                    onDoubleClick={() => open(e)}
                  >
                    <div role="gridcell" className="name">
                      {e.kind === "dir" ? "📁" : "📄"} {e.name}
                    </div>
                    <div role="gridcell">{e.kind === "dir" ? "" : sizeText(e.size)}</div>
                    <div role="gridcell">{kindLabel(e)}</div>
                    <div role="gridcell">{dateTimeText(e.modified)}</div>
                    <div role="gridcell" className="mono">{e.permissions ?? ""}</div>
                  </div>
                );
              })}
            </div>
          </div>
        </div>
      )}
      <footer className="pane-foot" aria-live="polite">
        {selected.size > 0
          ? `${selected.size} selected`
          : `${shown.length} ${shown.length === 1 ? "item" : "items"}${hiddenCount > 0 ? ` (${hiddenCount} hidden)` : ""}`}
      </footer>
    </section>
  );
}
