// The file panes of the main area: the active tab's two sides with the splitter between them, or
// with three or four panes (no splitter) the remote sides of the tabs chosen for panes 3 and 4; an
// empty slot offers the open sites. The pane-count switch of the tab bar sets how many.
import type { ReactNode } from "react";
import { FilePane } from "./FilePane";
import { useLayout, layoutStore } from "./layoutStore";
import { appStore, useApp } from "./useApp";
import "./panes.css";

function EmptySlot({ slot }: { slot: 0 | 1 }) {
  // The store's own list, filtered here: a selector must not answer a new array each time.
  const tabs = useApp((s) => s.tabs);
  const open = tabs.filter((t) => t.profileId && (t.status === "connecting" || t.status === "connected"));
  return (
    <section className="pane empty-slot">
      <div className="not-connected">
        <select aria-label="Choose an open site…" value="" onChange={(e) => layoutStore.getState().setExtra(slot, e.target.value || null)}>
          <option value="">Choose an open site…</option>
          {open.map((t) => (
            <option key={t.id} value={t.id}>
              {t.title}
            </option>
          ))}
        </select>
        <p>{open.length > 0 ? "Choose which open site to show here." : "Open another site in a new tab, then choose it here."}</p>
        <button
          type="button"
          onClick={() => {
            appStore.getState().newTab();
            appStore.getState().setSiteManagerOpen(true);
          }}
        >
          Open a site in a new tab
        </button>
      </div>
    </section>
  );
}

export function PaneArea({ activeId, split, splitter }: { activeId: string; split: number; splitter: ReactNode }) {
  const count = useLayout((s) => s.paneCount);
  const extra = useLayout((s) => s.extra);
  const tabIds = useApp((s) => s.tabs.map((t) => t.id).join(" "));
  if (!activeId) return <div className="panes" />;
  const sides = [<FilePane key={`${activeId}-local`} tabId={activeId} side="local" />, <FilePane key={`${activeId}-remote`} tabId={activeId} side="remote" />];
  if (count === 2)
    return (
      <div className="panes" style={{ gridTemplateColumns: `${split}% 6px 1fr` }}>
        {sides[0]}
        {splitter}
        {sides[1]}
      </div>
    );
  const slots = ([0, 1] as const).slice(0, count - 2).map((slot) => {
    const id = extra[slot];
    return id && tabIds.split(" ").includes(id) ? <FilePane key={`${id}-remote-${slot}`} tabId={id} side="remote" /> : <EmptySlot key={`empty-${slot}`} slot={slot} />;
  });
  return (
    <div className={`panes panes-${count}`} style={count === 3 ? { gridTemplateColumns: "1fr 1fr 1fr" } : { gridTemplateColumns: "1fr 1fr", gridTemplateRows: "1fr 1fr" }}>
      {sides}
      {slots}
    </div>
  );
}

export function PaneCountSwitch() {
  const count = useLayout((s) => s.paneCount);
  return (
    <span className="pane-count" role="group" aria-label="Panes">
      Panes
      {[2, 3, 4].map((n) => (
        <button key={n} type="button" title={`Show ${n} file panes`} aria-pressed={count === n} onClick={() => layoutStore.getState().setPaneCount(n)}>
          {n}
        </button>
      ))}
    </span>
  );
}
