// The ZAV Safe Net dialog: the kept copies of every site that keeps them (or of one), searched by
// name or folder; each can be restored or deleted for good. Each site is asked by itself at once.
import { useEffect, useState } from "react";
import { api, type SafeNetSite, type VersionEntry } from "../api";
import { errorText } from "../errors";
import { dateTimeText, sizeText } from "../format";
import { Dialog } from "./Dialog";
import { Icon } from "./Icon";
import { restoredText } from "./VersionsDialog";
import { appStore, useApp } from "./useApp";

export type KeptRow = VersionEntry & { siteId: string; siteName: string };

const SHOWN = 500;
const actionWord = (v: VersionEntry) => (v.action === "deleted" ? "Deleted" : "Overwritten");

// The rows a search text keeps: it must occur in the original path or the site's name.
export function matching(rows: KeptRow[], search: string): KeptRow[] {
  const q = search.trim().toLowerCase();
  return q ? rows.filter((r) => r.original.toLowerCase().includes(q) || r.siteName.toLowerCase().includes(q)) : rows;
}

// The folder part of the original path, before the name ("/" when empty).
export function folderOf(v: VersionEntry): string {
  const folder = v.original.endsWith(v.name) ? v.original.slice(0, v.original.length - v.name.length) : v.original;
  return folder || "/";
}

export function SafeNetDialog({ profileId }: { profileId: string | null }) {
  const org = useApp((s) => s.org);
  const levelOf = (id: string) => (org ? appStore.getState().levelOf(id) : null);
  const [sites, setSites] = useState<SafeNetSite[] | null>(null);
  const [chosen, setChosen] = useState("all");
  const [rows, setRows] = useState<KeptRow[] | null>(null);
  const [errors, setErrors] = useState<string[]>([]);
  const [search, setSearch] = useState("");
  const [working, setWorking] = useState<string | null>(null);
  const [loads, setLoads] = useState(0);
  const close = () => appStore.getState().closeTool();

  useEffect(() => {
    api.safeNetSites().then(
      (list) => {
        setSites(list);
        setChosen(profileId && list.some((s) => s.id === profileId) ? profileId : "all");
      },
      (err) => appStore.getState().toast("error", errorText(err)),
    );
  }, [profileId]);

  useEffect(() => {
    if (!sites) return;
    let current = true;
    setRows(null);
    setErrors([]);
    const asked = chosen === "all" ? sites : sites.filter((s) => s.id === chosen);
    void Promise.allSettled(asked.map((s) => api.safeNetList(s.id))).then((answers) => {
      if (!current) return;
      const found: KeptRow[] = [];
      const failed: string[] = [];
      answers.forEach((a, i) => {
        const site = asked[i];
        if (a.status === "fulfilled") found.push(...a.value.map((v) => ({ ...v, siteId: site.id, siteName: site.name })));
        else failed.push(`${site.name}: ${errorText(a.reason)}`);
      });
      found.sort((a, b) => b.at - a.at);
      setRows(found);
      setErrors(failed);
    });
    return () => {
      current = false;
    };
  }, [sites, chosen, loads]);

  const restore = async (r: KeptRow) => {
    const st = appStore.getState();
    setWorking(r.path);
    try {
      const restored = await api.safeNetRestore(r.siteId, r.path);
      st.toast("success", restoredText(restored, r.original, r.siteName));
      for (const t of st.tabs) if (t.profileId === r.siteId && t.status === "connected") void st.refresh(t.id, "remote");
      setLoads((n) => n + 1);
    } catch (err) {
      st.toast("error", errorText(err));
    } finally {
      setWorking(null);
    }
  };
  const purge = async (r: KeptRow) => {
    const st = appStore.getState();
    const sure = await st.showDialog({
      kind: "confirm",
      title: `Delete ${r.name} for good?`,
      message: "This kept copy cannot be brought back afterwards.",
      confirmLabel: "Delete for good",
      danger: true,
    });
    if (!sure) return;
    setWorking(r.path);
    try {
      await api.safeNetPurge(r.siteId, r.path);
      setLoads((n) => n + 1);
    } catch (err) {
      st.toast("error", errorText(err));
    } finally {
      setWorking(null);
    }
  };

  const one = sites?.find((s) => s.id === chosen);
  const shown = rows ? matching(rows, search) : [];
  return (
    <Dialog
      title="ZAV Safe Net"
      width={860}
      onClose={close}
      footer={
        <>
          <button type="button" disabled={rows === null} onClick={() => setLoads((n) => n + 1)}>
            Refresh
          </button>
          <button type="button" onClick={close}>
            Close
          </button>
        </>
      }
    >
      <p className="muted">
        Deleted and overwritten files are kept on each site{one?.keep_days ? ` for ${one.keep_days} days` : ""}. Restore puts a file back
        where it was; if a newer one is there, that one is kept too.
      </p>
      {sites?.length === 0 ? (
        <p>None of your sites has ZAV Safe Net switched on.</p>
      ) : (
        <>
          <div className="safenet-bar">
            <label>
              Site
              <select value={chosen} onChange={(e) => setChosen(e.target.value)}>
                <option value="all">All sites</option>
                {(sites ?? []).map((s) => (
                  <option key={s.id} value={s.id}>
                    {s.name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Search kept files
              <input type="search" placeholder="Search by name or folder" value={search} onChange={(e) => setSearch(e.target.value)} />
            </label>
          </div>
          {errors.map((e) => (
            <p key={e} className="warning">
              <Icon name="warning" /> {e}
            </p>
          ))}
          {rows === null ? (
            <p className="muted">Looking on {chosen === "all" ? "your sites" : "the site"}…</p>
          ) : shown.length === 0 ? (
            <p className="muted">{search.trim() ? "Nothing matches." : "Nothing deleted or overwritten is kept here."}</p>
          ) : (
            <table className="versions-table" aria-label="Kept files">
              <thead>
                <tr>
                  <th>Name</th>
                  <th>Site</th>
                  <th>What happened</th>
                  <th>When</th>
                  <th>Size</th>
                  <th />
                </tr>
              </thead>
              <tbody>
                {shown.slice(0, SHOWN).map((r) => {
                  const level = levelOf(r.siteId);
                  return (
                    <tr key={`${r.siteId}:${r.path}`} data-path={r.path}>
                      <td>
                        <Icon name={r.is_dir ? "folder" : "file"} /> <span title={r.original}>{r.name}</span>
                        <div className="muted small">
                          {folderOf(r)} · {r.siteName} · {actionWord(r)} · {dateTimeText(r.at)}
                        </div>
                      </td>
                      <td>{r.siteName}</td>
                      <td>{actionWord(r)}</td>
                      <td>{dateTimeText(r.at)}</td>
                      <td>{r.is_dir ? "Folder" : sizeText(r.size)}</td>
                      <td>
                        <button type="button" disabled={working !== null || level === "read"} onClick={() => void restore(r)}>
                          {working === r.path ? "…" : "Restore"}
                        </button>{" "}
                        <button
                          type="button"
                          className="danger"
                          disabled={working !== null || !(level === null || level === "full")}
                          onClick={() => void purge(r)}
                        >
                          Delete for good
                        </button>
                      </td>
                    </tr>
                  );
                })}
              </tbody>
            </table>
          )}
          {shown.length > SHOWN && <p className="muted">Showing the 500 newest. Search to narrow it down.</p>}
        </>
      )}
    </Dialog>
  );
}
