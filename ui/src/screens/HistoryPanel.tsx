// The History panel: the stored record of finished transfers, searched and loaded in pages of 200.
// The first page loads 250 ms after the panel opens, after the search text last changed and after
// the number of finished jobs in the store last changed; a newer change restarts the wait, and an
// answer overtaken by a newer request is dropped.
import { useEffect, useRef, useState } from "react";
import type { HistoryEntry, JobState } from "../api";
import { errorText } from "../errors";
import { dateTimeText, sizeText } from "../format";
import { directionIcon, HISTORY_PAGE, historyResult, historySpeed, lastSegment, tooltip } from "./transfers";
import type { AppStore } from "../store/appStore";
import { appStore, useApp } from "./useApp";
import { Icon } from "./Icon";

const RELOAD_MS = 250;
const HEADINGS = ["Finished", "Site", "File", "Size", "Speed", "Result"];
const FINISHED: ReadonlySet<JobState> = new Set(["completed", "failed", "cancelled"]);

// The number of finished jobs, counted again only when the jobs changed (the selector also runs for
// every progress event, and the queue can hold tens of thousands of jobs).
function useFinishedCount(): number {
  const seen = useRef<{ jobs: AppStore["jobs"] | null; count: number }>({ jobs: null, count: 0 });
  return useApp((s) => {
    if (s.jobs !== seen.current.jobs) {
      let count = 0;
      for (const j of Object.values(s.jobs)) if (FINISHED.has(j.state)) count += 1;
      seen.current = { jobs: s.jobs, count };
    }
    return seen.current.count;
  });
}

export function HistoryPanel() {
  const finished = useFinishedCount();
  const [search, setSearch] = useState("");
  const [rows, setRows] = useState<HistoryEntry[]>([]);
  const [more, setMore] = useState(false);
  const asked = useRef(0);

  const load = async (offset: number) => {
    const ticket = ++asked.current;
    try {
      const page = await appStore.getState().historyList(search.trim() || null, HISTORY_PAGE, offset);
      if (ticket !== asked.current) return;
      setRows((before) => (offset === 0 ? page : [...before, ...page]));
      setMore(page.length === HISTORY_PAGE);
    } catch (err) {
      appStore.getState().toast("error", errorText(err));
    }
  };

  useEffect(() => {
    const timer = setTimeout(() => void load(0), RELOAD_MS);
    return () => clearTimeout(timer);
    // load reads the current search; the wait restarts on the values that call for a reload.
  }, [search, finished]);

  const clear = async () => {
    const st = appStore.getState();
    const yes = await st.showDialog({
      kind: "confirm",
      title: "Clear transfer history?",
      message: "The list of past transfers is deleted. Files are not touched.",
      confirmLabel: "Clear history",
      danger: true,
    });
    if (!yes) return;
    try {
      await appStore.getState().historyClear();
      asked.current += 1;
      setRows([]);
      setMore(false);
    } catch (err) {
      st.toast("error", errorText(err));
    }
  };

  return (
    <div className="history-panel">
      <div className="tool-row">
        <input
          type="search"
          aria-label="Search history"
          placeholder="Search files, sites, errors"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
        <span className="spacer" />
        <button type="button" title="Delete the history list" onClick={() => void clear()}>
          Clear
        </button>
      </div>
      <div className="history-body">
        {rows.length === 0 ? (
          <p className="muted pad">{search.trim() ? "Nothing matches." : "Finished transfers show up here."}</p>
        ) : (
          <table aria-label="Past transfers" className="history-table">
            <thead>
              <tr>
                {HEADINGS.map((h) => (
                  <th key={h} scope="col">
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((e) => (
                <tr key={e.id} className={e.result} data-history={e.id} title={tooltip(e.source, e.destination, e.error, e.digest)}>
                  <td className="when">{dateTimeText(e.finished_at)}</td>
                  <td>
                    <Icon name={directionIcon(e.direction)} /> {e.site}
                    {e.dest_site ? ` → ${e.dest_site}` : ""}
                  </td>
                  <td className="name">
                    {lastSegment(e.source, true)}
                    <span className="muted"> → {e.destination}</span>
                  </td>
                  <td className="size">{sizeText(e.bytes)}</td>
                  <td className="speed">{historySpeed(e)}</td>
                  <td className="result" data-field="result">
                    {historyResult(e)}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        {more && (
          <button type="button" className="show-older" onClick={() => void load(rows.length)}>
            Show older
          </button>
        )}
      </div>
    </div>
  );
}
