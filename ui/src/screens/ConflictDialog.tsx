// "File already exists": asks what to do with the oldest transfer held in "conflict". Continue
// answers it (for the whole folder transfer when asked); Decide later, Close and Escape put it off
// for this page session. The choice and the check box carry over to the next conflict.
import { useMemo, useState } from "react";
import type { ConflictPolicy } from "../api";
import { dateTimeText, sizeText } from "../format";
import { conflictWords, moreWaiting, nextConflict } from "./conflicts";
import { Dialog, FooterButtons } from "./Dialog";
import { appStore, useApp } from "./useApp";
import "./panes.css";

const CHOICES: [ConflictPolicy, string, string][] = [
  ["overwrite", "Overwrite", "Replace the existing file. The old version is lost."],
  ["overwrite_if_newer", "Overwrite if newer", "Replace only if the source is newer or a different size. Otherwise skip."],
  ["rename", "Keep both", "Save the new file as “name (1).ext”. Nothing is overwritten."],
  ["skip", "Skip", "Leave the existing file untouched and mark this transfer done."],
];

// Kept while the page lives.
let lastChoice: { policy: ConflictPolicy; all: boolean } = { policy: "overwrite_if_newer", all: false };

const when = (t: number | null) => (t ? dateTimeText(t) : "unknown");

export function ConflictDialog() {
  // The jobs are walked when they change, not on every change of the store.
  const jobs = useApp((s) => s.jobs);
  const dismissed = useApp((s) => s.conflictDismissed);
  const otherDialog = useApp((s) => s.dialog !== null);
  const job = useMemo(() => (otherDialog ? null : nextConflict(jobs, dismissed)), [otherDialog, jobs, dismissed]);
  const waiting = useMemo(() => (job ? moreWaiting(jobs, job) : 0), [jobs, job]);
  const [choice, setChoice] = useState(lastChoice);
  if (!job) return null;
  const words = conflictWords(job);
  const choose = (next: typeof choice) => {
    lastChoice = next;
    setChoice(next);
  };
  const later = () => appStore.getState().dismissConflict(job.id);
  return (
    <Dialog
      key={job.id}
      title="File already exists"
      width={560}
      onClose={later}
      footer={
        <FooterButtons
          cancel="Decide later"
          onCancel={later}
          label="Continue"
          onConfirm={() => void appStore.getState().resolveConflict(job.id, choice.policy, Boolean(job.parent_id) && choice.all)}
        />
      }
    >
      <p>
        The {words.place} already has <b>{words.name}</b>.
      </p>
      {job.conflict && (
        <table className="conflict-table">
          <thead>
            <tr>
              <th />
              <th>Size</th>
              <th>Modified</th>
            </tr>
          </thead>
          <tbody>
            <tr title={words.source}>
              <th>{words.newLabel}</th>
              <td>{sizeText(job.conflict.source_size)}</td>
              <td>{when(job.conflict.source_modified)}</td>
            </tr>
            <tr title={words.destination}>
              <th>Existing</th>
              <td>{sizeText(job.conflict.dest_size)}</td>
              <td>{when(job.conflict.dest_modified)}</td>
            </tr>
          </tbody>
        </table>
      )}
      <div role="radiogroup" aria-label="What should happen?" className="choices">
        {CHOICES.map(([policy, label, help]) => (
          <label key={policy} className="check">
            <input
              type="radio"
              name="conflict-policy"
              value={policy}
              autoFocus={policy === choice.policy}
              checked={choice.policy === policy}
              onChange={() => choose({ ...choice, policy })}
            />
            <span>
              <b>{label}</b>
              <br />
              <span className="muted">{help}</span>
            </span>
          </label>
        ))}
      </div>
      {job.parent_id && (
        <label className="check">
          <input type="checkbox" checked={choice.all} onChange={(e) => choose({ ...choice, all: e.target.checked })} />
          Apply to all files in this folder transfer{waiting > 0 ? ` (${waiting} more waiting)` : ""}
        </label>
      )}
    </Dialog>
  );
}
