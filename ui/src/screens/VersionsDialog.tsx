// The versions dialog: the kept copies (ZAV Safe Net) of one folder, or of one file in it, on a
// connected site; each can be restored (the current file is put aside first) or deleted for good.
import { useEffect, useState } from "react";
import type { VersionEntry } from "../api";
import { errorText } from "../errors";
import { dateTimeText, sizeText } from "../format";
import { Dialog } from "./Dialog";
import { Icon } from "./Icon";
import { appStore, useApp } from "./useApp";

const actionWord = (v: VersionEntry) => (v.action === "deleted" ? "Deleted" : "Overwritten");
const lastSegment = (path: string) => path.split("/").filter(Boolean).pop() ?? path;

// The success text of a restore: the name put back, the site (when named), and whether the current
// file was kept too.
export function restoredText(restored: string, original: string, site?: string): string {
  const on = site ? ` on ${site}` : "";
  return `Restored ${lastSegment(restored)}${on}${restored !== original ? " (the current one was kept too)" : ""}.`;
}

export function VersionsDialog({ tabId, dir, name, mayRestore, mayPurge }: {
  tabId: string;
  dir: string;
  name: string | null;
  mayRestore: boolean;
  mayPurge: boolean;
}) {
  const sessionId = useApp((s) => s.tabs.find((t) => t.id === tabId)?.sessionId ?? null);
  const [rows, setRows] = useState<VersionEntry[] | null>(null);
  const [working, setWorking] = useState<string | null>(null);
  const [loads, setLoads] = useState(0);
  const close = () => appStore.getState().closeTool();

  useEffect(() => {
    let current = true;
    setRows(null);
    if (!sessionId) return;
    appStore.getState().remoteVersions(sessionId, dir).then(
      (all) => current && setRows(name === null ? all : all.filter((v) => v.name === name)),
      (err) => {
        if (!current) return;
        appStore.getState().toast("error", errorText(err));
        setRows([]);
      },
    );
    return () => {
      current = false;
    };
  }, [sessionId, dir, name, loads]);

  const restore = async (v: VersionEntry) => {
    const st = appStore.getState();
    setWorking(v.path);
    try {
      const restored = await appStore.getState().remoteRestore(sessionId ?? "", v.path);
      st.toast("success", restoredText(restored, v.original));
      void st.refresh(tabId, "remote");
      setLoads((n) => n + 1);
    } catch (err) {
      st.toast("error", errorText(err));
    } finally {
      setWorking(null);
    }
  };
  const purge = async (v: VersionEntry) => {
    const st = appStore.getState();
    const sure = await st.showDialog({
      kind: "confirm",
      title: `Delete ${v.name} for good?`,
      message: "This copy cannot be brought back afterwards.",
      confirmLabel: "Delete for good",
      danger: true,
    });
    if (!sure) return;
    setWorking(v.path);
    try {
      await appStore.getState().remotePurgeVersion(sessionId ?? "", v.path);
      setLoads((n) => n + 1);
    } catch (err) {
      st.toast("error", errorText(err));
    } finally {
      setWorking(null);
    }
  };

  return (
    <Dialog
      title={name !== null ? `Earlier versions of ${name}` : "ZAV Safe Net"}
      width={720}
      onClose={close}
      footer={
        <button type="button" onClick={close}>
          Close
        </button>
      }
    >
      <p className="muted">
        {name !== null ? "Copies of this file that were overwritten or deleted" : `What was deleted or overwritten in ${dir}`}, kept on the site
        by ZAV Safe Net. Restoring a file puts the current one aside first, so nothing is lost either way.
      </p>
      {rows === null ? (
        <p className="muted">Looking…</p>
      ) : rows.length === 0 ? (
        <p className="muted">Nothing kept here.</p>
      ) : (
        <table className="versions-table" aria-label="Kept copies">
          <thead>
            <tr>
              <th>Name</th>
              <th>What happened</th>
              <th>When</th>
              <th>Size</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {rows.map((v) => (
              <tr key={v.path} data-path={v.path}>
                <td>
                  <Icon name={v.is_dir ? "folder" : "file"} /> <span title={v.original}>{v.name}</span>
                  <div className="muted small">
                    {actionWord(v)} · {dateTimeText(v.at)}
                    {v.is_dir ? "" : ` · ${sizeText(v.size)}`}
                  </div>
                </td>
                <td>{actionWord(v)}</td>
                <td>{dateTimeText(v.at)}</td>
                <td>{v.is_dir ? "Folder" : sizeText(v.size)}</td>
                <td>
                  <button type="button" disabled={working !== null || !mayRestore} onClick={() => void restore(v)}>
                    {working === v.path ? "…" : "Restore"}
                  </button>{" "}
                  <button type="button" className="danger" disabled={working !== null || !mayPurge} onClick={() => void purge(v)}>
                    Delete for good
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </Dialog>
  );
}
