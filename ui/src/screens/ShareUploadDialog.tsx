// The shared-file upload dialog: files handed to the program (take_shared_files) go to a folder of
// one of the connected sites, as upload jobs of the transfer queue.
import { useState } from "react";
import { errorText } from "../errors";
import type { SessionTab } from "../store/appStore";
import { Dialog } from "./Dialog";
import { Icon } from "./Icon";
import { appStore, useApp } from "./useApp";

const SHOWN = 8;
const fileName = (path: string) => path.split("/").pop() ?? path;
const files = (n: number) => `${n} file${n === 1 ? "" : "s"}`;

// Where a shared file goes: the folder ("/" when empty) joined with the file's name.
export function sharedTarget(folder: string, path: string): string {
  const dir = folder.trim() === "" ? "/" : folder.trim();
  return `${dir.endsWith("/") ? dir : `${dir}/`}${fileName(path)}`;
}

export function ShareUploadDialog({ paths }: { paths: string[] }) {
  const tabs = useApp((s) => s.tabs);
  const activeTabId = useApp((s) => s.activeTabId);
  const sites = tabs.filter((t): t is SessionTab & { profileId: string } => t.status === "connected" && t.profileId !== null);
  const first = sites.find((t) => t.id === activeTabId) ?? sites[0];
  const [tabId, setTabId] = useState(first?.id ?? "");
  const [folder, setFolder] = useState(first?.remote.path ?? "/");
  const [busy, setBusy] = useState(false);
  const chosen = sites.find((t) => t.id === tabId);
  const close = () => appStore.getState().closeTool();

  const choose = (id: string) => {
    setTabId(id);
    setFolder(sites.find((t) => t.id === id)?.remote.path ?? "/");
  };
  const upload = async () => {
    if (!chosen) return;
    const st = appStore.getState();
    setBusy(true);
    try {
      await appStore.getState().queueAdd(
        paths.map((p) => ({
          profile_id: chosen.profileId,
          dest_profile_id: null,
          direction: "upload" as const,
          local_path: p,
          remote_path: sharedTarget(folder, p),
          is_dir: false,
          size: null,
          conflict_policy: null,
          verify: null,
          priority: null,
        })),
      );
      st.toast("success", `Uploading ${files(paths.length)} to ${chosen.title}.`);
      close();
    } catch (err) {
      st.toast("error", errorText(err));
    } finally {
      setBusy(false);
    }
  };
  const openSites = () => {
    close();
    appStore.getState().setSiteManagerOpen(true);
  };

  return (
    <Dialog
      title={`Upload ${paths.length} shared file${paths.length === 1 ? "" : "s"}`}
      width={460}
      onClose={close}
      footer={
        <>
          <button type="button" onClick={close}>
            Not now
          </button>
          <button type="button" className="primary" disabled={!chosen || busy} onClick={() => void upload()}>
            <Icon name="up" /> Upload
          </button>
        </>
      }
    >
      <ul className="shared-files" aria-label="Shared files">
        {paths.slice(0, SHOWN).map((p, i) => (
          <li key={`${i}:${p}`} title={p}>
            <Icon name="file" /> {fileName(p)}
          </li>
        ))}
        {paths.length > SHOWN && <li className="muted">and {paths.length - SHOWN} more</li>}
      </ul>
      {sites.length === 0 ? (
        <>
          <p className="muted">Connect to a site first, then share again.</p>
          <button type="button" onClick={openSites}>
            Open sites
          </button>
        </>
      ) : (
        <div className="share-target">
          <label>
            Site
            <select value={tabId} onChange={(e) => choose(e.target.value)}>
              {sites.map((t) => (
                <option key={t.id} value={t.id}>
                  {t.title}
                </option>
              ))}
            </select>
          </label>
          <label>
            Folder on the site
            <input spellCheck={false} value={folder} onChange={(e) => setFolder(e.target.value)} />
          </label>
        </div>
      )}
    </Dialog>
  );
}
