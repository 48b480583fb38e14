// The phone's compact transfer strip under the file panes: a header that folds it, then the first
// three unfinished jobs with their progress and Pause/Resume and Cancel.
import { useState } from "react";
import type { TransferJob } from "../api";
import { Icon } from "./Icon";
import { stripJobs, stripLine } from "./phoneLayout";
import { directionIcon } from "./transfers";
import { appStore, useApp } from "./useApp";

function StripJob({ job }: { job: TransferJob }) {
  const live = useApp((s) => s.progress[job.id]);
  const l = stripLine(job, live);
  return (
    <li className={`strip-job ${job.state}`}>
      <Icon name={directionIcon(job.direction)} />
      <div className="lines">
        <span>
          {l.line}
          {l.percent !== null && <span className="muted"> {l.percent}%</span>}
        </span>
        <progress max={100} value={l.percent ?? 100} aria-label={l.line} />
        <span className="muted">{l.detail}</span>
      </div>
      {l.resume ? (
        <button type="button" onClick={() => void appStore.getState().controlJob("resume", job.id)}>
          Resume
        </button>
      ) : (
        <button type="button" disabled={!l.pauseEnabled} onClick={() => void appStore.getState().controlJob("pause", job.id)}>
          Pause
        </button>
      )}
      <button type="button" onClick={() => void appStore.getState().controlJob("cancel", job.id)}>
        Cancel
      </button>
    </li>
  );
}

export function TransferStrip({ jobs }: { jobs: TransferJob[] }) {
  const [open, setOpen] = useState(true);
  return (
    <section className="transfer-strip" aria-label="Transfer Queue">
      <button type="button" className="strip-head" aria-expanded={open} onClick={() => setOpen(!open)}>
        <Icon name="activity" /> Transfer Queue{" "}
        <span className="muted">
          {jobs.length} {jobs.length === 1 ? "task" : "tasks"}
        </span>
      </button>
      {open && (
        <ul>
          {stripJobs(jobs).map((j) => (
            <StripJob key={j.id} job={j} />
          ))}
        </ul>
      )}
    </section>
  );
}
