// Permissions of the entries selected in a pane: the nine bits as a grid and as a number, how far
// a change reaches into selected folders, and numeric owner and group. Changes go through
// remote_set_attrs for a side that shows a site, local_set_attrs for this computer.
import { useState } from "react";
import { errorText } from "../errors";
import type { Side } from "../store/appStore";
import type { EntryView } from "../store/backend";
import { Dialog, FooterButtons } from "./Dialog";
import { sessionOf } from "./fileActions";
import { folderMode, octal, readNumber, startMode, type ApplyScope } from "./permissions";
import { appStore, useApp } from "./useApp";
import "./panes.css";

export type Listed = EntryView & { permissions?: string | null; owner?: string | null; group?: string | null };

const WHO: [string, number][] = [
  ["Owner", 6],
  ["Group", 3],
  ["Everyone else", 0],
];
const WHAT: [string, number][] = [
  ["Read", 4],
  ["Write", 2],
  ["Run / open", 1],
];
const SCOPES: [ApplyScope, string][] = [
  ["selected", "Only the selected items"],
  ["all", "Also everything inside"],
  ["files_only", "Also files inside (not folders)"],
  ["folders_only", "Also folders inside (not files)"],
];

const digits = (text: string) => text.replace(/\D/g, "");

export function PermissionsDialog({ tabId, side, entries }: { tabId: string; side: Side; entries: Listed[] }) {
  const session = useApp((s) => {
    const tab = s.tabs.find((t) => t.id === tabId);
    return tab ? sessionOf(s, tab, side) : null;
  });
  const first = entries[0];
  const [mode, setMode] = useState(() => startMode(first?.permissions, first?.kind === "dir"));
  const [number, setNumber] = useState(() => octal(mode));
  const [scope, setScope] = useState<ApplyScope>("selected");
  const [owner, setOwner] = useState("");
  const [group, setGroup] = useState("");
  const [busy, setBusy] = useState(false);
  if (!first) return null;
  const close = () => appStore.getState().closeTool();
  const hasFolder = entries.some((e) => e.kind === "dir");
  const mixed = entries.some((e) => (e.permissions ?? "") !== (first.permissions ?? ""));
  const setBits = (next: number) => {
    setMode(next);
    setNumber(octal(next));
  };
  const change = async () => {
    const st = appStore.getState();
    const uid = owner === "" ? null : Number(owner);
    const gid = group === "" ? null : Number(group);
    if ((uid !== null && !Number.isInteger(uid)) || (gid !== null && !Number.isInteger(gid))) {
      st.toast("error", "Owner and group must be numbers (user and group IDs).");
      return;
    }
    const targets = entries.map((e) => e.path);
    const apply = hasFolder ? scope : "selected";
    setBusy(true);
    try {
      const changed = session
        ? await appStore.getState().remoteSetAttrs(session.sessionId ?? "", targets, mode, folderMode(mode), uid, gid, apply)
        : await appStore.getState().localSetAttrs(targets, mode, folderMode(mode), uid, gid, apply);
      st.toast("success", `Changed ${changed} ${changed === 1 ? "item" : "items"}.`);
      void st.refresh(tabId, side);
      close();
    } catch (err) {
      st.toast("error", errorText(err));
    } finally {
      setBusy(false);
    }
  };
  return (
    <Dialog
      title={entries.length === 1 ? `Permissions of ${first.name}` : `Permissions of ${entries.length} items`}
      width={480}
      onClose={close}
      footer={
        <FooterButtons
          onCancel={close}
          label={busy ? "Changing…" : "Change"}
          disabled={busy || (session !== null && !session.sessionId)}
          onConfirm={() => void change()}
        />
      }
    >
      {mixed && <p className="muted">The selected items have different permissions; these start from the first one.</p>}
      <table className="mode-grid">
        <thead>
          <tr>
            <th />
            {WHAT.map(([label]) => (
              <th key={label}>{label}</th>
            ))}
          </tr>
        </thead>
        <tbody>
          {WHO.map(([who, shift]) => (
            <tr key={who}>
              <th>{who}</th>
              {WHAT.map(([what, bit]) => {
                const mask = bit << shift;
                return (
                  <td key={what}>
                    <input
                      type="checkbox"
                      aria-label={`${who}: ${what}`}
                      checked={(mode & mask) !== 0}
                      onChange={(e) => setBits(e.target.checked ? mode | mask : mode & ~mask)}
                    />
                  </td>
                );
              })}
            </tr>
          ))}
        </tbody>
      </table>
      <label>
        Number
        <input
          name="mode"
          inputMode="numeric"
          value={number}
          onChange={(e) => {
            const read = readNumber(e.target.value, mode);
            setNumber(read.text);
            setMode(read.mode);
          }}
        />
        <span className="muted small">Common: 644 for files, 755 for folders and scripts, 600 for private files.</span>
      </label>
      {hasFolder && (
        <fieldset className="scopes">
          <legend>Folders</legend>
          {SCOPES.map(([value, label]) => (
            <label key={value} className="check">
              <input type="radio" name="scope" value={value} checked={scope === value} onChange={() => setScope(value)} />
              {label}
            </label>
          ))}
          <p className="muted small">Folders get {octal(folderMode(mode))}: the same, plus “open” wherever they can be read.</p>
        </fieldset>
      )}
      <details>
        <summary>Owner and group</summary>
        <p className="muted small">
          Now: {first.owner || "unknown"} / {first.group || "unknown"}. Enter numeric IDs to change them (SFTP and this computer
          only; most servers only let an administrator do this).
        </p>
        <label>
          Owner ID
          <input name="uid" inputMode="numeric" placeholder="unchanged" value={owner} onChange={(e) => setOwner(digits(e.target.value))} />
        </label>
        <label>
          Group ID
          <input name="gid" inputMode="numeric" placeholder="unchanged" value={group} onChange={(e) => setGroup(digits(e.target.value))} />
        </label>
      </details>
    </Dialog>
  );
}
