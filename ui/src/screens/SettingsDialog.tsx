// The Settings dialog: a working copy of the settings, saved as a whole; the theme previews at once
// and the stored one comes back when the dialog closes.
import { useEffect, useState } from "react";
import { api, type AppInfo, type ConflictPolicy, type Settings, type Theme } from "../api";
import { errorText } from "../errors";
import { PRODUCT_NAME } from "../product";
import { Dialog } from "./Dialog";
import { applyTheme } from "./theme";
import { appStore, useApp } from "./useApp";

const NUMBERS: { key: keyof Settings; label: string; lower: number; upper: number; note?: string }[] = [
  { key: "maxConcurrent", label: "Simultaneous transfers", lower: 1, upper: 100, note: "Across all servers." },
  { key: "maxPerServer", label: "Per server", lower: 1, upper: 100, note: "Each transfer opens its own connection. Many servers cap connections per user." },
  { key: "maxAttempts", label: "Attempts before giving up", lower: 1, upper: 20, note: "Retries wait longer each time." },
  { key: "connectTimeoutSecs", label: "Connection timeout (seconds)", lower: 3, upper: 120 },
];

const POLICIES: { value: ConflictPolicy; label: string }[] = [
  { value: "ask", label: "Ask me" },
  { value: "overwrite", label: "Overwrite" },
  { value: "overwrite_if_newer", label: "Overwrite if newer" },
  { value: "rename", label: "Keep both (rename)" },
  { value: "skip", label: "Skip" },
];

// The typed number limited to the bounds; empty or not a number gives the lower bound.
export function boundedNumber(text: string, lower: number, upper: number): number {
  const n = Number(text);
  if (text.trim() === "" || !Number.isFinite(n)) return lower;
  return Math.min(upper, Math.max(lower, Math.trunc(n)));
}

export function SettingsDialog() {
  const stored = useApp((s) => s.settings);
  const [work, setWork] = useState<Settings | null>(stored);
  const [info, setInfo] = useState<AppInfo | null>(null);

  useEffect(() => {
    api.appInfo().then(setInfo, () => {});
    return () => applyTheme(appStore.getState().settings?.theme ?? "system");
  }, []);
  useEffect(() => {
    if (work) applyTheme(work.theme);
  }, [work?.theme]);

  const close = () => appStore.getState().setSettingsOpen(false);
  if (!work) return null;
  const change = (patch: Partial<Settings>) => setWork({ ...work, ...patch });

  const save = async () => {
    const current = appStore.getState().settings;
    const settings = current
      ? { ...work, aiConnections: current.aiConnections, aiActive: current.aiActive, orgServerUrl: current.orgServerUrl }
      : work;
    try {
      await api.saveSettings(settings);
      await appStore.getState().reloadSettings();
      close();
    } catch (err) {
      appStore.getState().toast("error", errorText(err));
    }
  };

  return (
    <Dialog
      title="Settings"
      width={640}
      onClose={close}
      footer={
        <>
          <button type="button" onClick={close}>
            Cancel
          </button>
          <button type="button" className="primary" onClick={save}>
            Save
          </button>
        </>
      }
    >
      <section>
        <h3>Appearance</h3>
        <label>
          Theme
          <select name="theme" value={work.theme} onChange={(e) => change({ theme: e.target.value as Theme })}>
            <option value="system">Match system</option>
            <option value="light">Light</option>
            <option value="dark">Dark</option>
          </select>
        </label>
      </section>
      <section>
        <h3>Transfers</h3>
        {NUMBERS.map((f) => (
          <label key={f.key}>
            {f.label}
            <input
              type="number"
              name={f.key}
              min={f.lower}
              max={f.upper}
              value={String(work[f.key])}
              onChange={(e) => change({ [f.key]: boundedNumber(e.target.value, f.lower, f.upper) })}
            />
            {f.note && <small className="muted">{f.note}</small>}
          </label>
        ))}
        <label>
          When a file already exists
          <select
            name="defaultConflictPolicy"
            value={work.defaultConflictPolicy}
            onChange={(e) => change({ defaultConflictPolicy: e.target.value as ConflictPolicy })}
          >
            {POLICIES.map((p) => (
              <option key={p.value} value={p.value}>
                {p.label}
              </option>
            ))}
          </select>
        </label>
        <label className="check">
          <input type="checkbox" checked={work.verifyByDefault} onChange={(e) => change({ verifyByDefault: e.target.checked })} /> Verify
          every transfer with SHA-256
        </label>
      </section>
      {info && (
        <p className="muted small" data-field="version">
          {PRODUCT_NAME} {info.version} · {info.platform} · data in {info.data_dir}
        </p>
      )}
    </Dialog>
  );
}
