// The message log: the store's log records filtered by level and search, following new lines.
// Records arrive in groups (the store applies them once a frame) and each line is drawn once.
import { memo, useEffect, useMemo, useRef, useState } from "react";
import type { LogRecord } from "../api";
import { copyText, MIN_LEVELS, shownLines } from "./logLines";
import { appStore, useApp } from "./useApp";

// A line is drawn once: a new record adds one line rather than redrawing the shown ones.
const LogLine = memo(function LogLine({ record: r }: { record: LogRecord }) {
  return (
    <div className={`log-line ${r.level}`}>
      <time>{new Date(r.ts).toLocaleTimeString()}</time> <b>{r.level.toUpperCase()}</b> {r.message}
    </div>
  );
});

export function LogView() {
  const logs = useApp((s) => s.logs);
  const [search, setSearch] = useState("");
  const [level, setLevel] = useState("all");
  const [follow, setFollow] = useState(true);
  const list = useRef<HTMLDivElement>(null);
  const lines = useMemo(() => shownLines(logs, search, level), [logs, search, level]);

  useEffect(() => {
    if (follow && list.current) list.current.scrollTop = list.current.scrollHeight;
  }, [lines, follow]);

  const copy = async () => {
    const { toast } = appStore.getState();
    try {
      await navigator.clipboard.writeText(copyText(lines));
      toast("success", `Copied ${lines.length} log lines (secrets are already redacted).`);
    } catch {
      toast("error", "Could not copy to the clipboard.");
    }
  };

  return (
    <div className="log-view">
      <div className="tool-row">
        <input type="search" aria-label="Search log" placeholder="Search log" value={search} onChange={(e) => setSearch(e.target.value)} />
        <select aria-label="Minimum level" value={level} onChange={(e) => setLevel(e.target.value)}>
          {MIN_LEVELS.map((l) => (
            <option key={l.value} value={l.value}>
              {l.label}
            </option>
          ))}
        </select>
        <label className="check">
          <input type="checkbox" checked={follow} onChange={(e) => setFollow(e.target.checked)} /> Follow
        </label>
        <button type="button" title="Copy visible lines" onClick={copy}>
          Copy
        </button>
        <button type="button" title="Clear the log view" onClick={() => void appStore.getState().clearLogs()}>
          Clear
        </button>
      </div>
      <div ref={list} className="log-lines" role="log" aria-live="off" tabIndex={0}>
        {lines.length === 0 && <p className="muted">No messages.</p>}
        {lines.map((r) => (
          <LogLine key={r.seq} record={r} />
        ))}
      </div>
    </div>
  );
}
