// The Settings dialog's "Remote access to this computer" section: which folders of this computer
// the user's other devices may open. The dialog's Save stores the value; the status comes from the
// back end (remote_access_status, then every "remote-access" event).
import { useEffect, useState } from "react";
import type { RemoteAccess, RemoteAccessStatus, SharedFolder } from "../api";
import { Icon } from "./Icon";
import { addSharedFolder, cleanShareName, remoteStatusLine } from "./remoteAccess";
import { Check } from "./SettingsSections";
import { appStore } from "./useApp";

const TONE = { plain: "muted", success: "success", warning: "warn" } as const;

export function RemoteAccessSettings({
  value,
  saved,
  onChange,
}: {
  value: RemoteAccess;
  saved: boolean;
  onChange: (v: RemoteAccess) => void;
}) {
  const [status, setStatus] = useState<RemoteAccessStatus | null>(null);
  useEffect(() => {
    let live = true;
    const st = appStore.getState();
    const stop = st.onRemoteAccess((s) => live && setStatus(s));
    st.remoteAccessStatus().then(
      (s) => live && setStatus(s),
      () => {},
    );
    return () => {
      live = false;
      void stop.then((un) => un());
    };
  }, []);

  const setFolder = (i: number, patch: Partial<SharedFolder>) =>
    onChange({ ...value, folders: value.folders.map((f, j) => (j === i ? { ...f, ...patch } : f)) });
  const add = async () => {
    const path = await appStore.getState().openFileDialog({ title: "Folder to reach from your other devices", directory: true }).catch(() => null);
    if (!path) return;
    const next = addSharedFolder(value, path);
    if (next) onChange(next);
  };
  const line = remoteStatusLine(status, !saved);

  return (
    <section>
      <h3>Remote access to this computer</h3>
      <p className="muted">
        Open the folders you choose here from your phone or another computer where you sign in with the same account. Nobody
        else can see or reach them, and nothing else on this computer is shared. This computer must be on with ZAV Courier
        running.
      </p>
      <Check name="remoteAccessEnabled" checked={value.enabled} onChange={(on) => onChange({ ...value, enabled: on })}>
        Let me open these folders from my other devices
      </Check>
      <ul className="shared-folders" aria-label="Shared folders">
        {value.folders.map((f, i) => (
          <li key={f.path}>
            <Icon name="folder" />
            <input
              type="text"
              aria-label="Name on your other devices"
              value={f.name}
              onChange={(e) => setFolder(i, { name: cleanShareName(e.target.value) })}
            />
            <span className="path" title={f.path}>
              {f.path}
            </span>
            <label className="check" title="Your other devices can open and download, but not change anything">
              <input type="checkbox" checked={f.readOnly} onChange={(e) => setFolder(i, { readOnly: e.target.checked })} /> Read-only
            </label>
            <button type="button" onClick={() => onChange({ ...value, folders: value.folders.filter((_, j) => j !== i) })}>
              Remove
            </button>
          </li>
        ))}
      </ul>
      <p>
        <button type="button" onClick={() => void add()}>
          Add a folder…
        </button>{" "}
        {line && (
          <span className={TONE[line.tone]} data-field="remote-access-status">
            {line.text}
          </span>
        )}
      </p>
    </section>
  );
}
