// The scheduled jobs dialog: the stored jobs with their timetable, direction, sides and last
// outcome; a switch, Run now, Edit and Delete per job; and the editor of a new or changed job above
// the list. Runs happen in the back end; "schedules-changed" brings each outcome in.
import { useEffect, useMemo, useState } from "react";
import type { ScheduledJob, SyncDirection } from "../api";
import { errorText } from "../errors";
import { dateTimeText } from "../format";
import { SideChooser } from "./CompareDialog";
import { Dialog } from "./Dialog";
import { Icon, type IconName } from "./Icon";
import {
  ARROWS,
  DIRECTION_CHOICES,
  DIRECTION_LABELS,
  INTERVAL_CHOICES,
  KIND_CHOICES,
  WEEKDAYS,
  clockText,
  intervalLabel,
  newJobTemplate,
  savedToast,
  sideText,
  timetableOfKind,
  timetableText,
  withClock,
  type TimetableKind,
} from "./schedules";
import { appStore, useApp } from "./useApp";
import "./schedules.css";

const MODE_ICONS: Record<SyncDirection, IconName> = { left_to_right: "toRight", right_to_left: "toLeft", both: "twoWay" };

const COMPUTER = "This computer";

function activeTabTemplate(): ScheduledJob {
  const s = appStore.getState();
  const tab = s.tabs.find((t) => t.id === s.activeTabId) ?? null;
  return newJobTemplate(
    tab && { status: tab.status, profileId: tab.profileId, remotePath: tab.remote.path || null, localPath: tab.local.path || null },
  );
}

function Editor({ job, onCancel, onSaved }: { job: ScheduledJob; onCancel: () => void; onSaved: () => void }) {
  const [draft, setDraft] = useState<ScheduledJob>(job);
  const t = draft.timetable;
  const set = (change: Partial<ScheduledJob>) => setDraft((d) => ({ ...d, ...change }));
  const save = async () => {
    const st = appStore.getState();
    try {
      const saved = await st.scheduleSave(draft);
      st.toast("success", savedToast(saved));
      onSaved();
    } catch (err) {
      st.toast("error", errorText(err));
    }
  };
  return (
    <div className="schedule-editor">
      <label>
        Name
        <input value={draft.name} onChange={(e) => set({ name: e.target.value })} />
      </label>
      <div className="compare-sides">
        <SideChooser label="Left" side={draft.left} onChange={(left) => set({ left })} />
        <span className="arrow">
          <Icon name={MODE_ICONS[draft.mode]} />
        </span>
        <SideChooser label="Right" side={draft.right} onChange={(right) => set({ right })} />
      </div>
      <label>
        Direction
        <select value={draft.mode} onChange={(e) => set({ mode: e.target.value as SyncDirection })}>
          {DIRECTION_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      <fieldset className="schedule-when">
        <legend>When</legend>
        <select aria-label="How often" value={t.every} onChange={(e) => set({ timetable: timetableOfKind(e.target.value as TimetableKind) })}>
          {KIND_CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
        {t.every === "interval" && (
          <select aria-label="Interval" value={t.minutes} onChange={(e) => set({ timetable: { every: "interval", minutes: Number(e.target.value) } })}>
            {(INTERVAL_CHOICES.includes(t.minutes) ? INTERVAL_CHOICES : [t.minutes, ...INTERVAL_CHOICES]).map((m) => (
              <option key={m} value={m}>
                {intervalLabel(m)}
              </option>
            ))}
          </select>
        )}
        {t.every === "weekly" && (
          <select aria-label="Day" value={Math.min(t.weekday, 6)} onChange={(e) => set({ timetable: { ...t, weekday: Number(e.target.value) } })}>
            {WEEKDAYS.map((name, i) => (
              <option key={name} value={i}>
                {name}
              </option>
            ))}
          </select>
        )}
        {t.every !== "interval" && (
          <input
            type="time"
            aria-label="Time"
            value={clockText(Math.min(t.hour, 23), Math.min(t.minute, 59))}
            onChange={(e) => set({ timetable: withClock(t, e.target.value) })}
          />
        )}
      </fieldset>
      <label className="check">
        <input
          type="checkbox"
          checked={draft.delete_extra}
          disabled={draft.mode === "both"}
          onChange={(e) => set({ delete_extra: e.target.checked })}
        />
        Mirror: delete extra files on the target
      </label>
      <label className="check">
        <input
          type="checkbox"
          checked={draft.options.compare_by === "size"}
          onChange={(e) => set({ options: { ...draft.options, compare_by: e.target.checked ? "size" : "size_time" } })}
        />
        Compare by size only (server clock differs)
      </label>
      <div className="schedule-editor-buttons">
        <button type="button" onClick={onCancel}>
          Cancel
        </button>
        <button type="button" className="primary" onClick={() => void save()}>
          Save job
        </button>
      </div>
    </div>
  );
}

function Row({ job, names, reload, onEdit }: { job: ScheduledJob; names: Map<string, string>; reload: () => void; onEdit: () => void }) {
  const left = sideText(job.left, names, COMPUTER);
  const right = sideText(job.right, names, COMPUTER);
  const failed = job.last_result?.startsWith("Failed") ?? false;
  const act = async (work: () => Promise<unknown>, after?: () => void) => {
    try {
      await work();
      after?.();
    } catch (err) {
      appStore.getState().toast("error", errorText(err));
    }
    reload();
  };
  const remove = async () => {
    const yes = await appStore.getState().showDialog({
      kind: "confirm",
      title: `Delete “${job.name}”?`,
      message: "The job stops running. No files are touched.",
      confirmLabel: "Delete job",
      danger: true,
    });
    if (yes) await act(() => appStore.getState().scheduleDelete(job.id));
  };
  return (
    <div className={`schedule-row${job.enabled ? "" : " off"}`} role="listitem" aria-label={job.name}>
      <input
        type="checkbox"
        checked={job.enabled}
        title={job.enabled ? "Turn off" : "Turn on"}
        aria-label={`${job.name} enabled`}
        onChange={(e) => void act(() => appStore.getState().scheduleSave({ ...job, enabled: e.target.checked }))}
      />
      <div className="schedule-text">
        <strong>{job.name}</strong>
        <div className="muted">
          {timetableText(job.timetable)} · {DIRECTION_LABELS[job.mode]}
          {job.delete_extra ? " (mirror)" : ""}
        </div>
        <div className="muted ellipsis" title={`${left}  ${right}`}>
          {left} {ARROWS[job.mode]} {right}
        </div>
        <div className={`small${failed ? " danger-text" : ""}`} data-field="last-run">
          {job.last_run !== null ? `Last run ${dateTimeText(job.last_run)}: ${job.last_result ?? ""}` : "Not run yet"}
        </div>
      </div>
      <button
        type="button"
        onClick={() => void act(() => appStore.getState().scheduleRunNow(job.id), () => appStore.getState().toast("info", `Running “${job.name}”…`))}
      >
        <Icon name="play" /> Run now
      </button>
      <button type="button" className="icon" aria-label={`Edit ${job.name}`} title="Edit" onClick={onEdit}>
        <Icon name="edit" />
      </button>
      <button type="button" className="icon danger" aria-label={`Delete ${job.name}`} title="Delete" onClick={() => void remove()}>
        <Icon name="delete" />
      </button>
    </div>
  );
}

export function SchedulesDialog() {
  const profiles = useApp((s) => s.profiles);
  const names = useMemo(() => new Map(profiles.map((p) => [p.id, p.name])), [profiles]);
  const [jobs, setJobs] = useState<ScheduledJob[]>([]);
  const [editing, setEditing] = useState<ScheduledJob | null>(null);
  const close = () => appStore.getState().closeTool();
  const reload = () => {
    appStore.getState().schedulesList().then(setJobs, (err) => appStore.getState().toast("error", errorText(err)));
  };
  useEffect(() => {
    reload();
    const off = appStore.getState().onSchedulesChanged(() => reload());
    return () => void off.then((unlisten) => unlisten());
  }, []);
  const footer = (
    <>
      <button type="button" disabled={editing !== null} onClick={() => setEditing(activeTabTemplate())}>
        <Icon name="plus" /> New job
      </button>
      <span className="spacer" />
      <button type="button" onClick={close}>
        Close
      </button>
    </>
  );
  return (
    <Dialog title="Scheduled jobs" width={820} className="schedules-dialog" onClose={close} footer={footer}>
      <p className="muted">
        Jobs run while ZAV Courier is open (it can stay in the background). Each run compares the two folders and copies only what
        changed.
      </p>
      {editing && (
        <Editor
          key={editing.id || "new"}
          job={editing}
          onCancel={() => setEditing(null)}
          onSaved={() => {
            setEditing(null);
            reload();
          }}
        />
      )}
      {jobs.length === 0 && !editing && <p className="muted">No scheduled jobs yet.</p>}
      <div role="list" aria-label="Scheduled jobs">
        {jobs.map((job) => (
          <Row key={job.id} job={job} names={names} reload={reload} onEdit={() => setEditing(job)} />
        ))}
      </div>
    </Dialog>
  );
}
