// The compare and sync dialog: two folders (this computer or a saved site each), the direction and
// comparison options, the table of differences with an action per item the user may change, and
// Sync, which deletes what is marked for deletion (after asking) and queues the copies. Nothing
// changes on either side before Sync; the queued copies then show in the transfer queue.
import { useState } from "react";
import type { DiffItem, Endpoint, SyncAction, SyncDirection } from "../api";
import { errorText } from "../errors";
import { dateTimeText, sizeText } from "../format";
import type { Side as DiffSide } from "../api";
import { Dialog } from "./Dialog";
import { Icon } from "./Icon";
import {
  ACTION_LABELS,
  COMPARE_BY,
  DEFAULT_LEAVE_OUT,
  DIRECTIONS,
  STATUS_LABELS,
  allowedActions,
  compareOptions,
  deleteMessage,
  deletesOf,
  isDeleting,
  reproposed,
  resultText,
  setAllDifferences,
  summaryText,
  withAction,
} from "./compareSync";
import { appStore, useApp } from "./useApp";
import "./compare.css";

export interface CompareSide {
  profile_id: string | null;
  path: string;
}

const THIS_COMPUTER = "This computer";
const actionLabel = (a: SyncAction) => ACTION_LABELS.find(([x]) => x === a)?.[1] ?? a;

export function SideChooser({ label, side, onChange }: { label: string; side: CompareSide; onChange: (s: CompareSide) => void }) {
  const profiles = useApp((s) => s.profiles);
  return (
    <fieldset className="side-chooser">
      <legend>{label}</legend>
      <select
        aria-label={`${label} location`}
        value={side.profile_id ?? ""}
        onChange={(e) => onChange({ ...side, profile_id: e.target.value === "" ? null : e.target.value })}
      >
        <option value="">{THIS_COMPUTER}</option>
        {profiles.map((p) => (
          <option key={p.id} value={p.id}>
            {p.name}
          </option>
        ))}
      </select>
      <input
        aria-label={`${label} folder`}
        placeholder="Folder path"
        spellCheck={false}
        value={side.path}
        onChange={(e) => onChange({ ...side, path: e.target.value })}
      />
    </fieldset>
  );
}

function SideCell({ side }: { side: DiffSide | null }) {
  if (!side) return <span className="muted">—</span>;
  return (
    <>
      {side.is_dir ? "Folder" : sizeText(side.size)} <span className="muted">{dateTimeText(side.modified)}</span>
    </>
  );
}

export function CompareDialog({ left: leftIn, right: rightIn }: { left?: CompareSide | null; right?: CompareSide | null }) {
  const profiles = useApp((s) => s.profiles);
  const [left, setLeftSide] = useState<CompareSide>(leftIn ?? { profile_id: null, path: "" });
  const [right, setRightSide] = useState<CompareSide>(rightIn ?? { profile_id: null, path: "" });
  const [mode, setMode] = useState<SyncDirection>("left_to_right");
  const [mirror, setMirror] = useState(false);
  const [compareBy, setCompareBy] = useState<(typeof COMPARE_BY)[number][0]>("size_time");
  const [hidden, setHidden] = useState(false);
  const [leaveOut, setLeaveOut] = useState(DEFAULT_LEAVE_OUT);
  const [result, setResult] = useState<DiffItem[] | null>(null);
  const [showSame, setShowSame] = useState(false);
  const [busy, setBusy] = useState<null | "compare" | "sync">(null);
  // The sides exactly as the comparison received them, for the sync that follows.
  const [compared, setCompared] = useState<{ left: Endpoint; right: Endpoint } | null>(null);

  const close = () => appStore.getState().closeTool();
  const nameOf = (s: CompareSide) =>
    s.profile_id === null ? THIS_COMPUTER : (profiles.find((p) => p.id === s.profile_id)?.name ?? "site");
  const leftName = nameOf(left);
  const rightName = nameOf(right);

  const changeSide = (set: (s: CompareSide) => void) => (s: CompareSide) => {
    set(s);
    setResult(null);
    setCompared(null);
  };
  const swap = () => {
    setLeftSide(right);
    setRightSide(left);
    setResult(null);
    setCompared(null);
  };
  const changeMode = (m: SyncDirection) => {
    setMode(m);
    if (result) setResult(reproposed(result, m, mirror));
  };
  const changeMirror = (on: boolean) => {
    setMirror(on);
    if (result) setResult(reproposed(result, mode, on));
  };

  const compare = async () => {
    const st = appStore.getState();
    const l: Endpoint = { profile_id: left.profile_id, path: left.path.trim() };
    const r: Endpoint = { profile_id: right.profile_id, path: right.path.trim() };
    if (l.path === "" || r.path === "") {
      st.toast("error", "Choose a folder on both sides.");
      return;
    }
    if (l.profile_id === null && r.profile_id === null) {
      st.toast("error", "Pick a site on at least one side.");
      return;
    }
    setBusy("compare");
    try {
      const items = await appStore.getState().compareFolders(l, r, compareOptions(compareBy, hidden, leaveOut), mode, mirror);
      setResult(items);
      setCompared({ left: l, right: r });
    } catch (err) {
      st.toast("error", errorText(err));
    } finally {
      setBusy(null);
    }
  };

  const sync = async () => {
    if (!result || !compared) return;
    const st = appStore.getState();
    const items = result.filter((i) => i.action !== "skip");
    if (items.length === 0) {
      st.toast("info", "Nothing to do: every item is set to Skip.");
      return;
    }
    const deleting = deletesOf(items);
    if (deleting.length > 0) {
      const yes = await st.showDialog({
        kind: "confirm",
        title: "Delete files while syncing?",
        message: deleteMessage(deleting, compared.left, compared.right),
        confirmLabel: "Sync and delete",
        danger: true,
      });
      if (!yes) return;
    }
    setBusy("sync");
    try {
      const r = await appStore.getState().syncFolders(compared.left, compared.right, items);
      const failed = r.errors.length > 0;
      st.toast(failed ? "error" : "success", resultText(r));
      if (!failed) close();
    } catch (err) {
      st.toast("error", errorText(err));
    } finally {
      setBusy(null);
    }
  };

  const shown = result?.filter((i) => showSame || i.status !== "same") ?? [];
  const footer = (
    <>
      {result && (
        <span className="muted compare-summary" data-field="summary">
          {summaryText(result, leftName, rightName)}
        </span>
      )}
      <span className="spacer" />
      <button type="button" onClick={close}>
        Close
      </button>
      <button type="button" disabled={busy !== null} onClick={() => void compare()}>
        {busy === "compare" ? "Comparing…" : result ? "Compare again" : "Compare"}
      </button>
      <button type="button" className="primary" disabled={!result || busy !== null} onClick={() => void sync()}>
        {busy === "sync" ? "Starting…" : "Sync"}
      </button>
    </>
  );

  return (
    <Dialog title="Compare & sync folders" width={980} className="compare-dialog" onClose={close} footer={footer}>
      <div className="compare-sides">
        <SideChooser label="Left" side={left} onChange={changeSide(setLeftSide)} />
        <button type="button" className="icon" aria-label="Swap sides" title="Swap sides" onClick={swap}>
          <Icon name="twoWay" />
        </button>
        <SideChooser label="Right" side={right} onChange={changeSide(setRightSide)} />
      </div>
      <div className="compare-options">
        <label>
          Sync direction
          <select name="direction" value={mode} onChange={(e) => changeMode(e.target.value as SyncDirection)}>
            {DIRECTIONS.map(([v, l]) => (
              <option key={v} value={v}>
                {l}
              </option>
            ))}
          </select>
        </label>
        <label>
          Compare by
          <select name="compareBy" value={compareBy} onChange={(e) => setCompareBy(e.target.value as typeof compareBy)}>
            {COMPARE_BY.map(([v, l]) => (
              <option key={v} value={v}>
                {l}
              </option>
            ))}
          </select>
        </label>
        <label>
          Leave out (comma-separated, * and ? allowed)
          <input name="leaveOut" value={leaveOut} spellCheck={false} onChange={(e) => setLeaveOut(e.target.value)} />
        </label>
        <fieldset className="compare-flags">
          <legend>Options</legend>
          <label className="check">
            <input type="checkbox" name="mirror" checked={mirror} disabled={mode === "both"} onChange={(e) => changeMirror(e.target.checked)} />
            Mirror: delete extra files on the target and replace newer ones
          </label>
          <label className="check">
            <input type="checkbox" name="hidden" checked={hidden} onChange={(e) => setHidden(e.target.checked)} />
            Include hidden files
          </label>
        </fieldset>
      </div>
      {!result && (
        <p className="muted">
          Pick two folders, then Compare. Nothing changes until you press Sync, and you can change the action for every item first.
        </p>
      )}
      {result && (
        <>
          <div className="compare-bar">
            <label className="check">
              <input type="checkbox" checked={showSame} onChange={(e) => setShowSame(e.target.checked)} /> Show identical items
            </label>
            <span className="spacer" />
            <span className="muted">Set all differences to:</span>
            {(["copy_right", "copy_left", "skip"] as SyncAction[]).map((a) => (
              <button key={a} type="button" onClick={() => setResult(setAllDifferences(result, a))}>
                {actionLabel(a)}
              </button>
            ))}
          </div>
          <div className="compare-table" role="table" aria-label="Differences">
            <div className="compare-row head" role="row">
              <span role="columnheader">Path</span>
              <span role="columnheader" className="side">
                {leftName}
              </span>
              <span role="columnheader">Status</span>
              <span role="columnheader" className="side">
                {rightName}
              </span>
              <span role="columnheader">Action</span>
            </div>
            {shown.length === 0 && <p className="muted compare-empty">The folders match.</p>}
            {shown.map((item) => {
              const folder = (item.left ?? item.right)?.is_dir;
              return (
                <div
                  key={item.rel_path}
                  role="row"
                  data-path={item.rel_path}
                  className={`compare-row status-${item.status} action-${item.action}${isDeleting(item.action) ? " deleting" : ""}`}
                >
                  <span role="cell" className="path" title={item.rel_path}>
                    <Icon name={folder ? "folder" : "file"} /> {item.rel_path}
                  </span>
                  <span role="cell" className="side">
                    <SideCell side={item.left} />
                  </span>
                  <span role="cell" className="status">
                    {STATUS_LABELS[item.status]}
                  </span>
                  <span role="cell" className="side">
                    <SideCell side={item.right} />
                  </span>
                  <span role="cell">
                    <select
                      aria-label={`Action for ${item.rel_path}`}
                      value={item.action}
                      onChange={(e) => setResult(withAction(result, item.rel_path, e.target.value as SyncAction))}
                    >
                      {allowedActions(item).map((a) => (
                        <option key={a} value={a}>
                          {actionLabel(a)}
                        </option>
                      ))}
                    </select>
                  </span>
                </div>
              );
            })}
          </div>
        </>
      )}
    </Dialog>
  );
}
