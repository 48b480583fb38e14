// The search dialog: one side of a tab (its site or this computer) searched by name, type, age and
// size; results arrive folder by folder from the "search" events, the search can be stopped, a
// result's folder shown in the pane, and a selection transferred to the other side.
import { useEffect, useRef, useState, type FormEvent, type MouseEvent } from "react";
import { Icon } from "./Icon";
import { api, type Unlisten } from "../api";
import { errorText } from "../errors";
import { dateTimeText, sizeText } from "../format";
import type { SearchEvent } from "../generated/commands";
import type { Side } from "../store/appStore";
import type { EntryView } from "../store/backend";
import { Dialog } from "./Dialog";
import {
  applySearchEvent,
  CHANGED_CHOICES,
  modifiedAfter,
  resultFolder,
  SIZE_UNITS,
  sizeBytes,
  sizeInput,
  splitList,
  statusLine,
  type SearchView,
} from "./search";
import { appStore, useApp } from "./useApp";
import "./panes.css";

export function SearchDialog({ tabId, side }: { tabId: string; side: Side }) {
  const tab = useApp((s) => s.tabs.find((t) => t.id === tabId));
  const [folder, setFolder] = useState(() => tab?.[side].path || "/");
  const [name, setName] = useState("");
  const [type, setType] = useState("");
  const [atLeast, setAtLeast] = useState("");
  const [atMost, setAtMost] = useState("");
  const [unit, setUnit] = useState("MB");
  const [changed, setChanged] = useState(CHANGED_CHOICES[0][0]);
  const [hidden, setHidden] = useState(false);
  const [skip, setSkip] = useState("node_modules, .git, vendor");
  const [view, setView] = useState<SearchView>({ results: [], status: null, running: false });
  const [runningId, setRunningId] = useState<string | null>(null);
  const [selected, setSelected] = useState<Set<string>>(new Set());
  // Kept outside rendering: events arrive on their own schedule.
  const currentId = useRef<string | null>(null);
  const early = useRef<SearchEvent[]>([]);

  const apply = (event: SearchEvent) => {
    if (currentId.current === null) {
      early.current.push(event);
      return;
    }
    if (event.id !== currentId.current) return;
    const id = currentId.current;
    if (event.type === "done") {
      currentId.current = null;
      setRunningId(null);
    }
    setView((v) => applySearchEvent(v, event, id));
  };
  const applyRef = useRef(apply);
  applyRef.current = apply;

  useEffect(() => {
    let unlisten: Unlisten | null = null;
    let gone = false;
    void api.onSearch((e) => applyRef.current(e)).then((u) => {
      if (gone) u();
      else unlisten = u;
    });
    return () => {
      gone = true;
      unlisten?.();
      if (currentId.current !== null) void api.searchCancel(currentId.current).catch(() => undefined);
    };
  }, []);

  if (!tab) return null;
  const placeName = side === "remote" ? tab.title : "This computer";
  const close = () => appStore.getState().closeTool();

  const start = async (e?: FormEvent) => {
    e?.preventDefault();
    if (runningId !== null || view.running) return;
    const st = appStore.getState();
    if (side === "remote" && !tab.profileId) {
      st.toast("error", "Connect to a site first.");
      return;
    }
    setView({ results: [], status: "Starting…", running: true });
    setSelected(new Set());
    early.current = [];
    currentId.current = null;
    try {
      const id = await api.searchStart(
        { profile_id: side === "remote" ? tab.profileId : null, path: folder.trim() || "/" },
        {
          name,
          kind: type === "file" || type === "dir" ? type : null,
          min_size: sizeBytes(atLeast, unit),
          max_size: sizeBytes(atMost, unit),
          modified_after: modifiedAfter(changed, Date.now()),
          modified_before: null,
          include_hidden: hidden,
          skip_dirs: splitList(skip),
        },
      );
      currentId.current = id;
      setRunningId(id);
      const waiting = early.current;
      early.current = [];
      for (const event of waiting) apply(event);
    } catch (err) {
      setView((v) => ({ ...v, status: null, running: false }));
      st.toast("error", errorText(err));
    }
  };
  const stop = () => {
    if (runningId !== null) void api.searchCancel(runningId).catch(() => undefined);
  };

  const select = (e: MouseEvent, path: string) => {
    if (e.ctrlKey || e.metaKey) {
      const next = new Set(selected);
      if (next.has(path)) next.delete(path);
      else next.add(path);
      setSelected(next);
    } else {
      setSelected(new Set([path]));
    }
  };
  const chosen = view.results.filter((r) => selected.has(r.path));
  const transfer = () => {
    const st = appStore.getState();
    void st.enqueue(tab.id, side, chosen);
    st.toast("info", side === "remote" ? `Downloading ${chosen.length} item(s).` : `Uploading ${chosen.length} item(s).`);
  };
  const show = (entry: EntryView) => {
    void appStore.getState().navigate(tab.id, side, resultFolder(entry, side));
    close();
  };
  const searching = runningId !== null || view.running;

  return (
    <Dialog
      title={`Search ${placeName}`}
      width={860}
      className="search-dialog"
      onClose={close}
      footer={
        <>
          <span role="status" className="search-status">
            {statusLine(view.results.length, view.status)}
          </span>
          <button type="button" disabled={chosen.length === 0 || tab.status !== "connected"} onClick={transfer}>
            <Icon name={side === "remote" ? "down" : "up"} /> {side === "remote" ? "Download" : "Upload"}
          </button>
          {searching ? (
            <button type="button" onClick={stop}>
              Stop
            </button>
          ) : (
            <button type="button" className="primary" onClick={() => void start()}>
              <Icon name="search" /> Search
            </button>
          )}
        </>
      }
    >
      <form className="search-form" onSubmit={(e) => void start(e)}>
        <label>
          Name contains (or a pattern like *.php)
          <input autoFocus spellCheck={false} value={name} onChange={(e) => setName(e.target.value)} />
        </label>
        <label>
          In folder (and everything inside)
          <input spellCheck={false} value={folder} onChange={(e) => setFolder(e.target.value)} />
        </label>
        <label>
          Type
          <select value={type} onChange={(e) => setType(e.target.value)}>
            <option value="">Files and folders</option>
            <option value="file">Files</option>
            <option value="dir">Folders</option>
          </select>
        </label>
        <label>
          Changed
          <select value={changed} onChange={(e) => setChanged(e.target.value)}>
            {CHANGED_CHOICES.map(([label]) => (
              <option key={label}>{label}</option>
            ))}
          </select>
        </label>
        <div className="search-size">
          <span>Size</span>
          <input aria-label="At least" placeholder="at least" inputMode="decimal" value={atLeast} onChange={(e) => setAtLeast(sizeInput(e.target.value))} />
          <input aria-label="At most" placeholder="at most" inputMode="decimal" value={atMost} onChange={(e) => setAtMost(sizeInput(e.target.value))} />
          <select aria-label="Size unit" value={unit} onChange={(e) => setUnit(e.target.value)}>
            {SIZE_UNITS.map(([u]) => (
              <option key={u}>{u}</option>
            ))}
          </select>
        </div>
        <label>
          Don&apos;t look inside (comma-separated)
          <input spellCheck={false} value={skip} onChange={(e) => setSkip(e.target.value)} />
        </label>
        <label className="check search-wide">
          <input type="checkbox" checked={hidden} onChange={(e) => setHidden(e.target.checked)} /> Include hidden files and folders
        </label>
        <button type="submit" hidden />
      </form>
      <div className="search-results" role="table" aria-label="Search results">
        <div role="row" className="search-row head">
          <span role="columnheader">Name</span>
          <span role="columnheader">Folder</span>
          <span role="columnheader">Size</span>
          <span role="columnheader">Changed</span>
          <span role="columnheader" />
        </div>
        {view.results.length === 0 ? (
          <p className="muted">{searching ? "Searching…" : "No results yet."}</p>
        ) : (
          view.results.map((r) => {
            const parent = resultFolder({ kind: "file", path: r.path }, side);
            return (
              <div
                key={r.path}
                role="row"
                className={`search-row${selected.has(r.path) ? " selected" : ""}`}
                aria-selected={selected.has(r.path)}
                onClick={(e) => select(e, r.path)}
              >
                <span role="cell" title={r.name}>
                  <Icon name={r.kind === "dir" ? "folder" : "file"} /> {r.name}
                </span>
                <span role="cell" className="ellipsis" title={parent}>
                  {parent}
                </span>
                <span role="cell">{r.kind === "file" ? sizeText(r.size) : ""}</span>
                <span role="cell">{dateTimeText(r.modified)}</span>
                <span role="cell">
                  <button
                    type="button"
                    className="icon"
                    title="Show in folder"
                    aria-label={`Show ${r.name} in its folder`}
                    onClick={(e) => {
                      e.stopPropagation();
                      show(r);
                    }}
                  >
                    <Icon name="openFolder" />
                  </button>
                </span>
              </div>
            );
          })
        )}
      </div>
    </Dialog>
  );
}
