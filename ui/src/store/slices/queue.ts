// The transfer queue: the jobs and their live progress kept from the engine's events (applied in
// groups, at most one store change per frame), a reload of the whole queue that keeps what events
// said while the list was on its way, transfers made from the panes, the site clipboard, and
// conflicts. Progress events change one entry of `progress` and never the job records.
import { joinLocalPath, joinRemotePath } from "../../format";
import type { EngineEvent, JobState, TransferJob } from "../../generated/commands";
import type { NewTransferView } from "../backend";
import type { AppStore, JobProgress, SessionTab, Side } from "../types";
import { inGroups, tabTools, type Slice } from "./context";

const FINAL_STATES: ReadonlySet<JobState> = new Set(["completed", "failed", "cancelled"]);
const LIVE_STATES: ReadonlySet<JobState> = new Set(["active", "verifying"]);

function lastSegment(path: string): string {
  const parts = path.split("/").filter((p) => p !== "");
  return parts.at(-1) ?? path;
}

export type QueueSlice = Pick<
  AppStore,
  | "jobs"
  | "progress"
  | "conflictDismissed"
  | "siteClipboard"
  | "enqueue"
  | "sendFiles"
  | "copyToSite"
  | "pasteToSite"
  | "handleEngine"
  | "handleEngineEvents"
  | "reloadQueue"
  | "resolveConflict"
  | "dismissConflict"
  | "controlJob"
  | "setJobPriority"
  | "controlQueue"
>;

export const queueSlice: Slice<QueueSlice> = (ctx) => (set, get) => {
  const { backend } = ctx;
  const { tab, errorToast, sessionTabOf } = tabTools(get, set);
  // For each queue list on its way: the jobs events changed meanwhile (null: removed).
  const listsOnTheirWay = new Set<Map<string, TransferJob | null>>();
  let listsAsked = 0;
  let listApplied = 0;
  const touch = (id: string, job: TransferJob | null) => {
    for (const touched of listsOnTheirWay) touched.set(id, job);
  };
  const engineEvents = inGroups<EngineEvent>((events) => get().handleEngineEvents(events));
  // Replaces the jobs with the queue's list. What events said while the list was on its way is
  // newer than the list, unless the list holds a later version of that job; a list that comes back
  // after a later one is dropped. Failures go to the caller.
  const loadQueue = async () => {
    const asked = ++listsAsked;
    const touched = new Map<string, TransferJob | null>();
    listsOnTheirWay.add(touched);
    let listed: TransferJob[];
    try {
      listed = await backend.queueList();
    } finally {
      // Events that wait for their frame are older than what comes after the list.
      engineEvents.flush();
      listsOnTheirWay.delete(touched);
    }
    if (asked < listApplied) return;
    listApplied = asked;
    const jobs: Record<string, TransferJob> = {};
    for (const job of listed) jobs[job.id] = job;
    for (const [id, job] of touched) {
      if (job === null) delete jobs[id];
      else if (!jobs[id] || jobs[id].version <= job.version) jobs[id] = job;
    }
    set((s) => {
      const progress: Record<string, JobProgress> = {};
      for (const [id, p] of Object.entries(s.progress))
        if (jobs[id] && LIVE_STATES.has(jobs[id].state)) progress[id] = p;
      return { jobs, progress };
    });
  };
  // A side of a transfer must be a connected site; the error toast when it is not.
  const notConnected = (t: SessionTab | null): string | null => {
    if (!t) return null;
    if (t.profileId && t.sessionId && t.status === "connected") return null;
    return t.profileId ? `Connect to ${t.title} first.` : "Connect to a server first.";
  };
  const queue = async (items: NewTransferView[]) => {
    try {
      await backend.queueAdd(items);
      return true;
    } catch (err) {
      errorToast(err);
      return false;
    }
  };
  // Runs one queue command; a refusal is a toast with the back end's words.
  const run = async (command: () => Promise<unknown>) => {
    try {
      await command();
    } catch (err) {
      errorToast(err);
    }
  };
  const JOB = {
    pause: (id: string) => backend.queuePause(id),
    resume: (id: string) => backend.queueResume(id),
    cancel: (id: string) => backend.queueCancel(id),
    remove: (id: string) => backend.queueRemove(id),
  };
  const QUEUE = {
    pause_all: () => backend.queuePauseAll(),
    resume_all: () => backend.queueResumeAll(),
    clear_finished: () => backend.queueClearFinished(),
  };
  ctx.engineEvents = engineEvents;
  ctx.loadQueue = loadQueue;

  return {
    jobs: {},
    progress: {},
    conflictDismissed: {},
    siteClipboard: null,

    async enqueue(tabId, side, entries, folder, sourceIsLocal = false) {
      const t = tab(tabId);
      if (!t) return;
      const other: Side = side === "local" ? "remote" : "local";
      await get().sendFiles(
        { tabId, side },
        { tabId, side: other, dir: folder ?? t[other].path },
        entries,
        sourceIsLocal,
      );
    },
    async sendFiles(from, to, entries, sourceIsLocal = false) {
      const fromTab = tab(from.tabId);
      const toTab = tab(to.tabId);
      if (!fromTab || !toTab) return;
      const source = sourceIsLocal ? null : sessionTabOf(fromTab, from.side);
      const dest = sessionTabOf(toTab, to.side);
      for (const side of [source, dest]) {
        const problem = notConnected(side);
        if (problem) {
          get().toast("error", problem);
          return;
        }
      }
      if (!source && !dest) {
        get().toast("error", "Connect to a server first.");
        return;
      }
      const items: NewTransferView[] = [];
      let skipped = 0;
      for (const entry of entries) {
        if (entry.kind === "symlink" || entry.kind === "other") {
          skipped += 1;
          continue;
        }
        const isDir = entry.kind === "dir";
        const size = isDir ? null : (entry.size ?? null);
        if (source && dest) {
          items.push({
            direction: "copy",
            profile_id: source.profileId!,
            dest_profile_id: dest.profileId!,
            local_path: joinRemotePath(to.dir, entry.name),
            remote_path: entry.path,
            is_dir: isDir,
            size,
          });
        } else if (dest) {
          items.push({
            direction: "upload",
            profile_id: dest.profileId!,
            local_path: entry.path,
            remote_path: joinRemotePath(to.dir, entry.name),
            is_dir: isDir,
            size,
          });
        } else {
          items.push({
            direction: "download",
            profile_id: source!.profileId!,
            local_path: joinLocalPath(to.dir, entry.name),
            remote_path: entry.path,
            is_dir: isDir,
            size,
          });
        }
      }
      if (skipped > 0)
        get().toast("info", `${skipped} link(s) or special file(s) were skipped. Links are not followed.`);
      if (items.length > 0) await queue(items);
    },
    copyToSite(tabId, entries) {
      const t = tab(tabId);
      if (!t || !t.profileId || !t.sessionId) {
        get().toast("error", "Connect to a server first.");
        return;
      }
      const kept = entries.filter((e) => e.kind === "file" || e.kind === "dir");
      if (kept.length === 0) return;
      set({ siteClipboard: { profileId: t.profileId, siteName: t.title, entries: kept } });
      const what = kept.length === 1 ? kept[0].name : `${kept.length} items`;
      get().toast("info", `Copied ${what} from ${t.title}. Open another site and choose Paste.`);
    },
    async pasteToSite(tabId, folder) {
      const clip = get().siteClipboard;
      if (!clip) return;
      const t = tab(tabId);
      if (!t || !t.profileId || !t.sessionId) {
        get().toast("error", "Connect to the site to paste into first.");
        return;
      }
      const target = folder ?? t.remote.path;
      const sameSite = clip.profileId === t.profileId;
      const items: NewTransferView[] = [];
      for (const entry of clip.entries) {
        const destination = joinRemotePath(target, entry.name);
        const isDir = entry.kind === "dir";
        if (sameSite && (destination === entry.path || (isDir && destination.startsWith(`${entry.path}/`)))) {
          get().toast("error", `${entry.name} can't be pasted into itself.`);
          continue;
        }
        items.push({
          direction: "copy",
          profile_id: clip.profileId,
          dest_profile_id: t.profileId,
          local_path: destination,
          remote_path: entry.path,
          is_dir: isDir,
          size: isDir ? null : (entry.size ?? null),
        });
      }
      if (items.length === 0) return;
      const what = items.length === 1 ? lastSegment(items[0].remote_path) : `${items.length} items`;
      if (await queue(items)) get().toast("success", `Copying ${what} from ${clip.siteName} to ${t.title}.`);
    },
    handleEngine(event) {
      get().handleEngineEvents([event]);
    },
    // A group of events in their order, as one store change.
    handleEngineEvents(events) {
      const old = get();
      let jobs = old.jobs;
      let progress = old.progress;
      const jobsToChange = () => (jobs === old.jobs ? (jobs = { ...jobs }) : jobs);
      const progressToChange = () => (progress === old.progress ? (progress = { ...progress }) : progress);
      const finished: TransferJob[] = [];
      for (const event of events) {
        switch (event.type) {
          case "progress": {
            // A late report of a job that has ended would show a stale bar.
            const known = jobs[event.id];
            if (known && FINAL_STATES.has(known.state)) break;
            progressToChange()[event.id] = { done: event.bytes_done, total: event.bytes_total, speed: event.speed_bps ?? 0 };
            break;
          }
          case "job_updated": {
            const job = event.job;
            const before = jobs[job.id];
            touch(job.id, job);
            jobsToChange()[job.id] = job;
            if (!LIVE_STATES.has(job.state) && job.id in progress) delete progressToChange()[job.id];
            if (job.state === "completed" && before?.state !== "completed" && !job.parent_id) finished.push(job);
            break;
          }
          case "jobs_added":
            for (const job of event.jobs) {
              touch(job.id, job);
              jobsToChange()[job.id] = job;
            }
            break;
          case "job_removed": {
            const gone = [event.id, ...Object.values(jobs).filter((j) => j.parent_id === event.id).map((j) => j.id)];
            for (const id of gone) {
              touch(id, null);
              if (id in jobs) delete jobsToChange()[id];
              if (id in progress) delete progressToChange()[id];
            }
            break;
          }
          case "queue_changed":
            // Asked now, so the events after it count as newer than the list.
            void get().reloadQueue();
            break;
        }
      }
      if (jobs !== old.jobs || progress !== old.progress) set({ jobs, progress });
      for (const job of finished) ctx.refreshFor(job);
    },
    async reloadQueue() {
      try {
        await loadQueue();
      } catch (err) {
        errorToast(err);
      }
    },
    async resolveConflict(id, policy, applyToAll) {
      try {
        await backend.queueResolveConflict(id, policy, applyToAll);
      } catch (err) {
        errorToast(err);
      }
    },
    dismissConflict(id) {
      set((s) => ({ conflictDismissed: { ...s.conflictDismissed, [id]: true } }));
    },
    controlJob: (which, id) => run(() => JOB[which](id)),
    setJobPriority: (id, priority) => run(() => backend.queueSetPriority(id, priority)),
    controlQueue: (which) => run(() => QUEUE[which]()),
  };
};
