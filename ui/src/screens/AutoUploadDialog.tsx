// The auto-upload dialog: the watched folders of the settings (`watches`), edited as a private copy
// and saved with the rest of the settings; saving makes the back end restart its watchers.
import { useState } from "react";
import { Icon } from "./Icon";
import { api } from "../api";
import { errorText } from "../errors";
import type { WatchRule } from "../generated/commands";
import { Dialog } from "./Dialog";
import { newRule, ruleProblem, savedText } from "./autoUpload";
import { splitList } from "./search";
import { appStore, useApp } from "./useApp";
import "./panes.css";

// A comma-separated list field: shows the list joined once, keeps what is typed, hands the list
// back when it loses focus.
function ListInput({ value, onChange, placeholder, label }: { value: string[]; onChange: (v: string[]) => void; placeholder?: string; label: string }) {
  const [text, setText] = useState(() => value.join(", "));
  return (
    <input aria-label={label} spellCheck={false} placeholder={placeholder} value={text} onChange={(e) => setText(e.target.value)} onBlur={() => onChange(splitList(text))} />
  );
}

export function AutoUploadDialog() {
  const profiles = useApp((s) => s.profiles);
  const [rules, setRules] = useState<WatchRule[]>(() => {
    const settings = appStore.getState().settings as { watches?: WatchRule[] } | null;
    return settings?.watches ? settings.watches.map((r) => ({ ...r, exclude: [...r.exclude] })) : [];
  });
  const [saving, setSaving] = useState(false);
  const close = () => appStore.getState().closeTool();
  const change = (id: string, patch: Partial<WatchRule>) => setRules((rs) => rs.map((r) => (r.id === id ? { ...r, ...patch } : r)));

  const add = async () => {
    const st = appStore.getState();
    const tab = st.tabs.find((t) => t.id === st.activeTabId) ?? null;
    let folder: string | null;
    try {
      folder = await api.openFileDialog({ title: "Folder to watch", directory: true, defaultPath: tab?.local.path || undefined });
    } catch (err) {
      st.toast("error", errorText(err));
      return;
    }
    if (!folder) return;
    const place = tab ? { connected: tab.status === "connected", profileId: tab.profileId, remotePath: tab.remote.path } : null;
    const rule = newRule(crypto.randomUUID(), folder, place, st.profiles[0]?.id ?? null);
    setRules((rs) => [...rs, rule]);
  };

  const save = async () => {
    const st = appStore.getState();
    if (!st.settings) return;
    const problem = ruleProblem(rules);
    if (problem) {
      st.toast("error", problem);
      return;
    }
    setSaving(true);
    try {
      await api.saveSettings({ ...(st.settings as object), watches: rules } as Parameters<typeof api.saveSettings>[0]);
      await st.reloadSettings();
      st.toast("success", savedText(rules));
      close();
    } catch (err) {
      st.toast("error", errorText(err));
    } finally {
      setSaving(false);
    }
  };

  return (
    <Dialog
      title="Auto-upload on save"
      width={760}
      className="auto-upload-dialog"
      onClose={close}
      footer={
        <>
          <button type="button" onClick={() => void add()}>
            ＋ Add folder…
          </button>
          <span className="spacer" />
          <button type="button" onClick={close}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={saving} onClick={() => void save()}>
            Save
          </button>
        </>
      }
    >
      <p className="muted">
        Whenever a file in a watched folder is saved or added, ZAV Courier uploads it to the matching place on the site. Deleting files here never
        deletes them on the server. Version control, dependency and editor scratch files (.git, node_modules, *.swp…) are always left out.
      </p>
      {rules.length === 0 && <p>No folders yet. Choose Add folder… to start.</p>}
      {rules.map((r) => (
        <fieldset key={r.id} className="watch-rule" data-rule={r.localPath}>
          <legend>
            <label className="check">
              <input type="checkbox" checked={r.enabled} onChange={(e) => change(r.id, { enabled: e.target.checked })} /> {r.enabled ? "On" : "Off"}
            </label>
          </legend>
          <div className="watch-grid">
            <label>
              This computer
              <input readOnly value={r.localPath} title={r.localPath} />
            </label>
            <label>
              Site
              <select value={r.profileId} onChange={(e) => change(r.id, { profileId: e.target.value })}>
                <option value="">Choose…</option>
                {profiles.map((p) => (
                  <option key={p.id} value={p.id}>
                    {p.name}
                  </option>
                ))}
              </select>
            </label>
            <label>
              Server folder
              <input spellCheck={false} value={r.remotePath} onChange={(e) => change(r.id, { remotePath: e.target.value })} />
            </label>
            <label>
              Also leave out (comma-separated)
              <ListInput label="Also leave out (comma-separated)" value={r.exclude} placeholder="*.map, dist" onChange={(exclude) => change(r.id, { exclude })} />
            </label>
          </div>
          <button type="button" className="danger-text" onClick={() => setRules((rs) => rs.filter((x) => x.id !== r.id))}>
            <Icon name="delete" /> Remove
          </button>
        </fieldset>
      ))}
    </Dialog>
  );
}
