// The Transfers panel: the live queue in three lists (queued, failed, successful) drawn as a
// virtual list of 30-pixel rows, with per-job controls, a context menu, keys and the tools for all.
// It never changes the store's jobs: every command's effect comes back through the "engine" event.
// A row re-renders when its job record changes; its progress and speed cells read only their own
// job's progress entry, so a progress event redraws just those. The lists follow the jobs in steps
// of at most 250 ms (useJobsInSteps), each step ordering only the jobs whose place may have changed.
import { useVirtualizer } from "@tanstack/react-virtual";
import { memo, useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { TransferJob } from "../api";
import { jobStateIcon, type JobStateIcon } from "../format";
import { ContextMenu, type MenuLine } from "./ContextMenu";
import { Icon, type IconName } from "./Icon";
import {
  destination,
  figures,
  fileName,
  folderText,
  isVerified,
  moveSelection,
  progressText,
  queueLists,
  rowActions,
  rowMenu,
  siteName,
  source,
  spaceCommand,
  speedEta,
  statusText,
  tooltip,
  type MenuCommand,
  type QueueLists,
  type QueueView,
  type RowAction,
} from "./transfers";
import { appStore, useApp } from "./useApp";

const ROW_HEIGHT = 30;
const OVERSCAN = 10;

export const STATE_ICONS: Record<JobStateIcon, IconName> = {
  plus: "plus",
  refresh: "refresh",
  up: "up",
  pause: "pause",
  retry: "retry",
  check: "check",
  warning: "warning",
  x: "close",
};

const VIEWS: { view: QueueView; label: string }[] = [
  { view: "queued", label: "Queued files" },
  { view: "failed", label: "Failed transfers" },
  { view: "successful", label: "Successful transfers" },
];

const DIRECTIONS = {
  upload: { icon: "up", label: "Upload" },
  copy: { icon: "twoWay", label: "Site copy" },
  download: { icon: "down", label: "Download" },
} as const;

const store = () => appStore.getState();

function command(job: TransferJob, which: MenuCommand | RowAction) {
  switch (which) {
    case "pause":
      return void store().controlJob("pause", job.id);
    case "resume":
    case "retry":
      return void store().controlJob("resume", job.id);
    case "cancel":
      return void store().controlJob("cancel", job.id);
    case "remove":
      return void store().controlJob("remove", job.id);
    case "up":
      return void store().setJobPriority(job.id, job.priority + 1);
    case "down":
      return void store().setJobPriority(job.id, job.priority - 1);
  }
}

const ACTION_BUTTONS: Record<RowAction, { icon: IconName; title: string; label: (src: string) => string }> = {
  pause: { icon: "pause", title: "Pause", label: (s) => `Pause ${s}` },
  resume: { icon: "play", title: "Resume", label: (s) => `Resume ${s}` },
  retry: { icon: "retry", title: "Retry", label: (s) => `Retry ${s}` },
  remove: { icon: "close", title: "Remove from list", label: (s) => `Remove ${s} from list` },
  cancel: { icon: "stop", title: "Cancel", label: (s) => `Cancel ${s}` },
};

function ProgressCell({ job }: { job: TransferJob }) {
  const live = useApp((s) => s.progress[job.id]);
  if (job.is_dir) return <span className="muted">{folderText(job)}</span>;
  const f = figures(job, live);
  const { text, spoken } = progressText(f);
  const pct = Math.round(f.percent ?? 0);
  return (
    <>
      <span
        className={`bar${job.state === "active" ? " animated" : ""}`}
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={pct}
        aria-valuetext={spoken}
      >
        <span style={{ width: `${f.percent ?? 0}%` }} />
      </span>
      <span className="figures">{text}</span>
    </>
  );
}

function SpeedCell({ job }: { job: TransferJob }) {
  const live = useApp((s) => s.progress[job.id]);
  return <>{speedEta(job, live)}</>;
}

interface RowProps {
  job: TransferJob;
  server: string;
  selected: boolean;
  top: number;
  onSelect: (id: string) => void;
  onMenu: (job: TransferJob, x: number, y: number) => void;
}

const QueueRow = memo(function QueueRow({ job, server, selected, top, onSelect, onMenu }: RowProps) {
  const src = source(job);
  const direction = DIRECTIONS[job.direction];
  return (
    <div
      role="row"
      aria-selected={selected}
      data-job={job.id}
      data-state={job.state}
      className={`queue-row ${job.state}${selected ? " selected" : ""}`}
      title={tooltip(src, destination(job), job.error, job.digest)}
      style={{ transform: `translateY(${top}px)` }}
      onClick={() => onSelect(job.id)}
      onContextMenu={(e) => {
        e.preventDefault();
        onSelect(job.id);
        onMenu(job, e.clientX, e.clientY);
      }}
    >
      <span role="gridcell" className="file" data-field="file">
        <Icon name={job.is_dir ? "folder" : "file"} /> {fileName(job)}
        {isVerified(job) && (
          <span className="badge ok" title={`Verified with SHA-256 ${job.digest}`}>
            <Icon name="check" size={12} /> verified
          </span>
        )}
      </span>
      <span role="gridcell" data-field="direction">
        <Icon name={direction.icon} /> {direction.label}
      </span>
      <span role="gridcell" data-field="server">
        {server}
      </span>
      <span role="gridcell" className="progress" data-field="progress">
        <ProgressCell job={job} />
      </span>
      <span role="gridcell" data-field="speed">
        <SpeedCell job={job} />
      </span>
      <span role="gridcell" className="status" data-field="status">
        <Icon name={STATE_ICONS[jobStateIcon(job.state)]} /> {statusText(job, Math.floor(Date.now() / 1000))}
      </span>
      <span role="gridcell" className="row-actions">
        {rowActions(job.state).map((a) => (
          <button
            key={a}
            type="button"
            className="icon"
            title={ACTION_BUTTONS[a].title}
            aria-label={ACTION_BUTTONS[a].label(src)}
            onClick={(e) => {
              e.stopPropagation();
              command(job, a);
            }}
          >
            <Icon name={ACTION_BUTTONS[a].icon} />
          </button>
        ))}
      </span>
    </div>
  );
});

// The store's jobs, taken at most every JOBS_REDRAW_MS: a busy queue sends dozens of job updates a
// second and each redraw orders every job again, so the lists follow in steps. A row's progress and
// speed do not wait: they read the progress map directly.
const JOBS_REDRAW_MS = 250;

function useJobsInSteps(): Record<string, TransferJob> {
  const [jobs, setJobs] = useState(() => appStore.getState().jobs);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const take = () => {
      timer = null;
      setJobs(appStore.getState().jobs);
    };
    take();
    const unsubscribe = appStore.subscribe((state, before) => {
      if (state.jobs !== before.jobs && timer === null) timer = setTimeout(take, JOBS_REDRAW_MS);
    });
    return () => {
      unsubscribe();
      if (timer !== null) clearTimeout(timer);
    };
  }, []);
  return jobs;
}

export function TransfersPanel() {
  const jobs = useJobsInSteps();
  const profiles = useApp((s) => s.profiles);
  const lastLists = useRef<QueueLists | null>(null);
  const lists = useMemo(() => {
    lastLists.current = queueLists(Object.values(jobs), lastLists.current);
    return lastLists.current;
  }, [jobs]);
  const [view, setView] = useState<QueueView>("queued");
  const [selected, setSelected] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ job: TransferJob; x: number; y: number } | null>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const list = lists[view];
  // A stable key function: a new one makes the virtualizer measure every row again.
  const itemKey = useCallback((i: number) => list[i].id, [list]);
  const rows = useVirtualizer({
    count: list.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN,
    getItemKey: itemKey,
  });
  const active = useMemo(() => lists.queued.filter((j) => j.state === "active").length, [lists]);
  const onMenu = useCallback((job: TransferJob, x: number, y: number) => setMenu({ job, x, y }), []);
  const closeMenu = useCallback(() => setMenu(null), []);

  const server = (j: TransferJob) =>
    j.direction === "copy"
      ? `${siteName(profiles, j.profile_id)} → ${siteName(profiles, j.dest_profile_id)}`
      : siteName(profiles, j.profile_id);

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      const next = moveSelection(
        list.map((j) => j.id),
        selected,
        e.key,
      );
      setSelected(next);
      if (next) rows.scrollToIndex(list.findIndex((j) => j.id === next));
      return;
    }
    const job = list.find((j) => j.id === selected) ?? jobs[selected ?? ""];
    if (!job) return;
    if (e.key === " ") {
      e.preventDefault();
      command(job, spaceCommand(job.state));
    } else if (e.key === "Delete" || e.key === "Backspace") {
      e.preventDefault();
      command(job, "remove");
    }
  };

  const menuItems = (job: TransferJob): MenuLine[] =>
    rowMenu(job.state).flatMap((m): MenuLine[] => [
      ...(m.separatorBefore ? (["separator"] as const) : []),
      { label: m.label, disabled: !m.enabled, danger: m.danger, action: () => command(job, m.command) },
    ]);

  return (
    <div className="transfers-panel">
      <div className="tool-row">
        <div className="segmented" role="group" aria-label="Queue views">
          {VIEWS.map((v) => (
            <button
              key={v.view}
              type="button"
              aria-pressed={view === v.view}
              data-view={v.view}
              onClick={() => {
                setView(v.view);
                setSelected(null);
              }}
            >
              {v.label} ({lists[v.view].length})
            </button>
          ))}
        </div>
        <span className="spacer" />
        <button type="button" title="Pause all transfers" disabled={lists.queued.length === 0} onClick={() => void store().controlQueue("pause_all")}>
          Pause all
        </button>
        <button type="button" title="Resume all paused transfers" onClick={() => void store().controlQueue("resume_all")}>
          Resume all
        </button>
        <button
          type="button"
          title="Remove completed and cancelled transfers from the list"
          disabled={lists.successful.length === 0}
          onClick={() => void store().controlQueue("clear_finished")}
        >
          Clear finished
        </button>
      </div>
      <div className="queue-table" role="grid" aria-label="Transfers" aria-rowcount={list.length}>
        <div role="row" className="queue-row head">
          <span role="columnheader">File</span>
          <span role="columnheader">Direction</span>
          <span role="columnheader">Server</span>
          <span role="columnheader">Progress</span>
          <span role="columnheader">Speed / ETA</span>
          <span role="columnheader">Status</span>
          <span role="columnheader">
            <span className="sr-only">Actions</span>
          </span>
        </div>
        <div ref={scroller} className="queue-body" tabIndex={0} onKeyDown={onKey}>
          {list.length === 0 ? (
            <p className="muted pad">
              {view === "queued"
                ? "No transfers queued. Select files and choose Upload or Download, or drag them to the other side."
                : "Nothing here yet."}
            </p>
          ) : (
            <div style={{ height: rows.getTotalSize(), position: "relative" }}>
              {rows.getVirtualItems().map((v) => {
                const job = list[v.index];
                return (
                  <QueueRow
                    key={job.id}
                    job={job}
                    server={server(job)}
                    selected={job.id === selected}
                    top={v.start}
                    onSelect={setSelected}
                    onMenu={onMenu}
                  />
                );
              })}
            </div>
          )}
        </div>
      </div>
      <span className="sr-only" aria-live="polite">
        {active > 0 ? `${active} transfers active` : ""}
      </span>
      {menu && <ContextMenu x={menu.x} y={menu.y} label="Transfer" items={menuItems(jobs[menu.job.id] ?? menu.job)} onClose={closeMenu} />}
    </div>
  );
}
