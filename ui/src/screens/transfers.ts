// The words and rules of the Transfers and History panels, kept apart from the components so a
// table of job states can check them: the three queue lists and their order, each row's figures
// and texts, which controls a job's state allows, the keyboard's row moves, and a history row's texts.
import type { HistoryEntry, JobState, TransferJob } from "../api";
import { jobStateLabel, sizeText, speedText, timeLeft } from "../format";
import type { JobProgress } from "../store/appStore";
import type { IconName } from "./Icon";

export type QueueView = "queued" | "failed" | "successful";

const QUEUED: ReadonlySet<JobState> = new Set(["queued", "preparing", "active", "paused", "retry_wait", "verifying", "conflict"]);
const RUNNING: ReadonlySet<JobState> = new Set(["active", "preparing", "verifying"]);
const FINISHED_OK: ReadonlySet<JobState> = new Set(["completed", "cancelled"]);
const PAUSABLE: ReadonlySet<JobState> = new Set(["active", "preparing", "verifying", "queued", "retry_wait"]);
const RESTARTABLE: ReadonlySet<JobState> = new Set(["failed", "cancelled"]);
const ENDED: ReadonlySet<JobState> = new Set(["completed", "cancelled", "failed"]);

export const isQueued = (state: JobState) => QUEUED.has(state);

const byFinishedLatest = (a: TransferJob, b: TransferJob) => (b.finished_at ?? 0) - (a.finished_at ?? 0);

function byQueueOrder(a: TransferJob, b: TransferJob): number {
  const running = Number(RUNNING.has(b.state)) - Number(RUNNING.has(a.state));
  if (running !== 0) return running;
  if (a.priority !== b.priority) return b.priority - a.priority;
  if (a.created_at !== b.created_at) return a.created_at - b.created_at;
  return a.id < b.id ? -1 : a.id > b.id ? 1 : 0;
}
// Ties of the finished lists go by id too, so an order worked out in steps equals a fresh one.
const byFinished = (a: TransferJob, b: TransferJob) => byFinishedLatest(a, b) || (a.id < b.id ? -1 : a.id > b.id ? 1 : 0);

const sameQueueKey = (a: TransferJob, b: TransferJob) =>
  RUNNING.has(a.state) === RUNNING.has(b.state) && a.priority === b.priority && a.created_at === b.created_at;
const sameFinishedKey = (a: TransferJob, b: TransferJob) => (a.finished_at ?? 0) === (b.finished_at ?? 0);

// Orders `items` by `compare`, given `before`, an earlier ordered list of the same kind: an item
// whose sort key did not change keeps its place among the others, and only the new and changed
// items are sorted and merged in. A busy queue changes a few jobs at a time, so this stays linear
// where sorting tens of thousands of jobs on every update would not.
export function reorder(
  items: readonly TransferJob[],
  before: readonly TransferJob[] | null,
  sameKey: (a: TransferJob, b: TransferJob) => boolean,
  compare: (a: TransferJob, b: TransferJob) => number,
): TransferJob[] {
  if (!before) return [...items].sort(compare);
  const left = new Map(items.map((j) => [j.id, j]));
  const kept: TransferJob[] = [];
  for (const old of before) {
    const now = left.get(old.id);
    if (now && sameKey(old, now)) {
      kept.push(now);
      left.delete(old.id);
    }
  }
  const rest = [...left.values()].sort(compare);
  if (rest.length === 0) return kept;
  const out: TransferJob[] = [];
  let i = 0;
  let k = 0;
  while (i < kept.length && k < rest.length) out.push(compare(kept[i], rest[k]) <= 0 ? kept[i++] : rest[k++]);
  while (i < kept.length) out.push(kept[i++]);
  while (k < rest.length) out.push(rest[k++]);
  return out;
}

export interface QueueLists {
  queued: TransferJob[];
  failed: TransferJob[];
  successful: TransferJob[];
}

// The three lists; with `before` (the lists of an earlier set of jobs) worked out in steps.
export function queueLists(jobs: Iterable<TransferJob>, before: QueueLists | null = null): QueueLists {
  const queued: TransferJob[] = [];
  const failed: TransferJob[] = [];
  const successful: TransferJob[] = [];
  for (const job of jobs) {
    if (QUEUED.has(job.state)) queued.push(job);
    else if (job.state === "failed") failed.push(job);
    else if (FINISHED_OK.has(job.state)) successful.push(job);
  }
  return {
    queued: reorder(queued, before?.queued ?? null, sameQueueKey, byQueueOrder),
    failed: reorder(failed, before?.failed ?? null, sameFinishedKey, byFinished),
    successful: reorder(successful, before?.successful ?? null, sameFinishedKey, byFinished),
  };
}

// The last segment of a path split at "/" (and at "\" too when asked).
export function lastSegment(path: string, backslash: boolean): string {
  const parts = path.split(backslash ? /[/\\]/ : "/").filter((p) => p !== "");
  return parts.at(-1) ?? path;
}

export const source = (j: TransferJob) => (j.direction === "upload" ? j.local_path : j.remote_path);
export const destination = (j: TransferJob) => (j.direction === "upload" ? j.remote_path : j.local_path);
export const fileName = (j: TransferJob) =>
  j.direction === "upload" ? lastSegment(j.local_path, true) : lastSegment(j.remote_path, false);

export function siteName(sites: readonly { id: string; name: string }[], id: string | null): string {
  return sites.find((s) => s.id === id)?.name ?? "deleted site";
}

export interface Figures {
  done: number;
  total: number | null;
  // None for a folder job.
  percent: number | null;
}

export function figures(job: TransferJob, live: JobProgress | undefined): Figures {
  const done = live ? live.done : job.bytes_done;
  const total = live ? live.total : job.bytes_total;
  if (job.is_dir) return { done, total, percent: null };
  if (total != null && total > 0) return { done, total, percent: Math.min(100, (done / total) * 100) };
  return { done, total, percent: job.state === "completed" ? 100 : 0 };
}

// The text beside a file job's bar, and what assistive technology reads for it.
export function progressText(f: Figures): { text: string; spoken: string } {
  const pct = Math.round(f.percent ?? 0);
  return {
    text: `${sizeText(f.done)} / ${sizeText(f.total)} · ${pct}%`,
    spoken: `${pct}%, ${sizeText(f.done)} of ${sizeText(f.total)}`,
  };
}

// A folder job's progress cell: the engine's "{n} file(s) queued" once it expanded the folder.
export const folderText = (j: TransferJob) => (j.error_code === "EXPANDED" && j.error ? j.error : "Folder");

// Speed and time left, only while the job runs and reports progress.
export function speedEta(job: TransferJob, live: JobProgress | undefined): string {
  if (job.state !== "active" || !live) return "";
  const left = timeLeft(live.done, live.total, live.speed);
  return speedText(live.speed) + (left ? ` · ${left} left` : "");
}

export function statusText(job: TransferJob, nowSeconds: number): string {
  let text =
    job.state === "retry_wait" && job.next_attempt_at != null
      ? `Retry ${job.attempts + 1}/${job.max_attempts} in ${Math.max(0, job.next_attempt_at - nowSeconds)}s`
      : jobStateLabel(job.state);
  if (job.error && job.state !== "completed") text += ` · ${job.error}`;
  if (job.error_code === "SKIPPED") text += " (skipped)";
  return text;
}

export function tooltip(from: string, to: string, error: string | null, digest: string | null): string {
  let text = `${from}\n→ ${to}`;
  if (error) text += `\n\n${error}`;
  if (digest) text += `\n\nSHA-256 ${digest}`;
  return text;
}

export const isVerified = (j: TransferJob) => j.verify && j.state === "completed" && Boolean(j.digest);

export type RowAction = "pause" | "resume" | "retry" | "remove" | "cancel";

// The row's buttons: pause, resume or retry (when the state allows one), then remove or cancel.
export function rowActions(state: JobState): RowAction[] {
  const first: RowAction[] = PAUSABLE.has(state)
    ? ["pause"]
    : state === "paused"
      ? ["resume"]
      : RESTARTABLE.has(state)
        ? ["retry"]
        : [];
  return [...first, ENDED.has(state) ? "remove" : "cancel"];
}

export type MenuCommand = "pause" | "resume" | "cancel" | "up" | "down" | "remove";

export interface MenuEntry {
  label: string;
  command: MenuCommand;
  enabled: boolean;
  danger?: boolean;
  separatorBefore?: boolean;
}

export function rowMenu(state: JobState): MenuEntry[] {
  return [
    { label: "Pause", command: "pause", enabled: PAUSABLE.has(state) },
    {
      label: RESTARTABLE.has(state) ? "Retry" : "Resume",
      command: "resume",
      enabled: state === "paused" || state === "retry_wait" || RESTARTABLE.has(state),
    },
    { label: "Cancel", command: "cancel", enabled: !ENDED.has(state) },
    { label: "Move up (higher priority)", command: "up", enabled: state === "queued", separatorBefore: true },
    { label: "Move down", command: "down", enabled: state === "queued" },
    { label: "Remove from list", command: "remove", enabled: true, danger: true, separatorBefore: true },
  ];
}

// Space on the selected job: resume what stands still, pause the rest.
export const spaceCommand = (state: JobState): "resume" | "pause" =>
  state === "paused" || RESTARTABLE.has(state) ? "resume" : "pause";

// Up and Down through the current list, clamped; from no selection both pick the first row.
export function moveSelection(ids: readonly string[], selected: string | null, key: "ArrowUp" | "ArrowDown"): string | null {
  if (ids.length === 0) return null;
  const at = selected === null ? -1 : ids.indexOf(selected);
  if (at < 0) return ids[0];
  const next = key === "ArrowDown" ? Math.min(ids.length - 1, at + 1) : Math.max(0, at - 1);
  return ids[next];
}

export const HISTORY_PAGE = 200;

const RESULT_LABELS: Record<string, string> = {
  completed: "Done",
  failed: "Failed",
  cancelled: "Cancelled",
  skipped: "Skipped",
};

export function historyResult(e: HistoryEntry): string {
  const label = RESULT_LABELS[e.result] ?? e.result;
  return e.error ? `${label}: ${e.error}` : label;
}

export function historySpeed(e: HistoryEntry): string {
  return e.result === "completed" && e.seconds > 0.2 ? speedText(e.bytes / e.seconds) : "";
}

export function directionIcon(direction: string): IconName {
  return direction === "upload" ? "up" : direction === "copy" ? "twoWay" : "down";
}
