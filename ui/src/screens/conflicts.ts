// The conflict dialog's rules: which job it asks about next, and its words for a job.
import type { TransferJob } from "../generated/commands";

// Jobs in "conflict" not put off in this page session, the oldest first.
export function nextConflict(jobs: Record<string, TransferJob>, dismissed: Record<string, true>): TransferJob | null {
  let first: TransferJob | null = null;
  for (const job of Object.values(jobs))
    if (job.state === "conflict" && !dismissed[job.id] && (!first || job.created_at < first.created_at)) first = job;
  return first;
}

export function conflictWords(job: TransferJob) {
  const upload = job.direction === "upload";
  const destination = upload ? job.remote_path : job.local_path;
  const source = upload ? job.local_path : job.remote_path;
  return {
    place: upload ? "server" : job.direction === "copy" ? "destination site" : "local folder",
    name: destination.split(/[\\/]/).filter(Boolean).at(-1) ?? destination,
    newLabel: `New (${upload ? "local" : job.direction === "copy" ? "source site" : "remote"})`,
    source,
    destination,
  };
}

// How many other jobs of the same folder transfer wait for an answer too.
export function moreWaiting(jobs: Record<string, TransferJob>, job: TransferJob): number {
  if (!job.parent_id) return 0;
  return Object.values(jobs).filter((j) => j.id !== job.id && j.parent_id === job.parent_id && j.state === "conflict").length;
}
