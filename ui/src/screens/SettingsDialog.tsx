// The Settings dialog: a working copy of the settings, saved as a whole; the theme previews at once
// and the stored one comes back when the dialog closes. The known hosts are changed at once (not on
// Save). Sections of features whose commands are not in the table yet show what the settings hold.
import { useEffect, useState } from "react";
import type { AppInfo, ConflictPolicy, Settings, Theme } from "../api";
import { errorText } from "../errors";
import { PRODUCT_NAME } from "../product";
import { AiConnectionsSection } from "./AiConnections";
import { Dialog } from "./Dialog";
import { Check, KnownHosts, SiteSync } from "./SettingsSections";
import { applyTheme } from "./theme";
import { OrgSettings } from "./OrgSettings";
import { RemoteAccessSettings } from "./RemoteAccessSettings";
import { updateStatusText, useUpdateStatus } from "./updates";
import { appStore, useApp } from "./useApp";

function RefreshIcon() {
  return (
    <svg width="14" height="14" viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" aria-hidden="true">
      <path d="M21 12a9 9 0 1 1-3-6.7L21 8M21 3v5h-5" />
    </svg>
  );
}

type NumberKey = "maxConcurrent" | "maxPerServer" | "maxAttempts" | "connectTimeoutSecs" | "uploadLimitKbps" | "downloadLimitKbps";
interface NumberField {
  key: NumberKey;
  label: string;
  lower: number;
  upper: number;
  note?: string;
}

const NUMBERS: NumberField[] = [
  { key: "maxConcurrent", label: "Simultaneous transfers", lower: 1, upper: 100, note: "Across all servers." },
  { key: "maxPerServer", label: "Per server", lower: 1, upper: 100, note: "Each transfer opens its own connection. Many servers cap connections per user." },
  { key: "maxAttempts", label: "Attempts before giving up", lower: 1, upper: 20, note: "Retries wait longer each time." },
  { key: "connectTimeoutSecs", label: "Connection timeout (seconds)", lower: 3, upper: 120 },
];
const LIMITS: NumberField[] = [
  { key: "uploadLimitKbps", label: "Upload speed limit (KB/s)", lower: 0, upper: 10000000, note: "0 = no limit. Shared by all uploads." },
  { key: "downloadLimitKbps", label: "Download speed limit (KB/s)", lower: 0, upper: 10000000, note: "0 = no limit. Copies between sites count against both." },
];
const HOURS = Array.from({ length: 24 }, (_, h) => ({ value: h, label: `${String(h).padStart(2, "0")}:00` }));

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

function NumberInput({ f, work, change }: { f: NumberField; work: Settings; change: (patch: Partial<Settings>) => void }) {
  return (
    <label>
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
  );
}

function HourSelect({ label, value, onChange }: { label: string; value: number; onChange: (hour: number) => void }) {
  return (
    <select aria-label={label} name={label} value={value} onChange={(e) => onChange(Number(e.target.value))}>
      {HOURS.map((h) => (
        <option key={h.value} value={h.value}>
          {h.label}
        </option>
      ))}
    </select>
  );
}

// What Save sends: the working copy, but the keys other sections save directly while the dialog is
// open (AI connections, the active assistant, the organisation server) as the store has them now.
export function settingsToSave(work: Settings, current: Settings | null): Settings {
  if (!current) return work;
  return { ...work, aiConnections: current.aiConnections, aiActive: current.aiActive, orgServerUrl: current.orgServerUrl };
}

export function SettingsDialog() {
  const stored = useApp((s) => s.settings);
  const signedIn = useApp((s) => s.org?.signed_in ?? false);
  const [work, setWork] = useState<Settings | null>(stored);
  const [info, setInfo] = useState<AppInfo | null>(null);
  const [update, setUpdate] = useUpdateStatus();
  const [checking, setChecking] = useState(false);
  const checkNow = async () => {
    setChecking(true);
    try {
      setUpdate(await appStore.getState().updateCheckNow());
    } catch (err) {
      appStore.getState().toast("error", errorText(err));
    } finally {
      setChecking(false);
    }
  };

  useEffect(() => {
    appStore.getState().appInfo().then(setInfo, () => {});
    return () => applyTheme(appStore.getState().settings?.theme ?? "system");
  }, []);
  useEffect(() => {
    if (work) applyTheme(work.theme);
  }, [work?.theme]);

  const close = () => appStore.getState().setSettingsOpen(false);
  if (!work) return null;
  const savedRemote = stored?.remoteAccess;
  const change = (patch: Partial<Settings>) => setWork({ ...work, ...patch });
  const limits = work.limitSchedule;

  const save = async () => {
    try {
      await appStore.getState().saveSettings(settingsToSave(work, appStore.getState().settings));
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
      <OrgSettings />
      {signedIn && (
        <RemoteAccessSettings
          value={work.remoteAccess}
          saved={JSON.stringify(work.remoteAccess) === JSON.stringify(savedRemote)}
          onChange={(remoteAccess) => change({ remoteAccess })}
        />
      )}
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
          <NumberInput key={f.key} f={f} work={work} change={change} />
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
        <label>
          Integrity
          <Check name="verifyByDefault" checked={work.verifyByDefault} onChange={(on) => change({ verifyByDefault: on })}>
            Verify every transfer with SHA-256
          </Check>
          <small className="muted">Reads the file back from the destination after transfer. Slower, but proves the copy is identical.</small>
        </label>
        <Check name="showHidden" checked={work.showHidden} onChange={(on) => change({ showHidden: on })}>
          Show hidden files by default
        </Check>
        {LIMITS.map((f) => (
          <NumberInput key={f.key} f={f} work={work} change={change} />
        ))}
        <label>
          When to limit
          <select
            name="limitWhen"
            value={limits ? "window" : "always"}
            onChange={(e) => change({ limitSchedule: e.target.value === "window" ? { fromHour: 8, toHour: 18 } : null })}
          >
            <option value="always">All day</option>
            <option value="window">Only between…</option>
          </select>
        </label>
        {limits && (
          <div className="limit-window">
            <HourSelect label="Limit from" value={limits.fromHour} onChange={(h) => change({ limitSchedule: { ...limits, fromHour: h } })} />
            <span>and</span>
            <HourSelect label="Limit until" value={limits.toHour} onChange={(h) => change({ limitSchedule: { ...limits, toHour: h } })} />
          </div>
        )}
        <small className="muted">
          Outside these hours transfers run at full speed, for example limit during the working day and go flat out at night.
        </small>
        <Check name="notify" checked={work.notify} onChange={(on) => change({ notify: on })}>
          Notify me when transfers finish or fail
        </Check>
        <Check name="hoverPreview" checked={work.hoverPreview} onChange={(on) => change({ hoverPreview: on })}>
          Preview images and videos when the mouse rests on them
        </Check>
      </section>
      <section>
        <h3>Updates</h3>
        <p>
          Installed version <b>{info?.version ?? "…"}</b>{" "}
          <span className="muted" data-field="update-status">
            {updateStatusText(update)}
          </span>
        </p>
        <button
          type="button"
          disabled={checking || update.state === "checking" || update.state === "downloading"}
          onClick={() => void checkNow()}
        >
          <RefreshIcon /> {checking ? "Checking…" : "Check for updates"}
        </button>
        <Check name="autoUpdate" checked={work.autoUpdate} onChange={(on) => change({ autoUpdate: on })}>
          Update automatically in the background
        </Check>
      </section>
      {!signedIn && info && <AiConnectionsSection heading platform={info.platform} />}
      <SiteSync value={work.siteSync} onChange={(siteSync) => change({ siteSync })} />
      <KnownHosts />
      {info && (
        <p className="muted small" data-field="version">
          {PRODUCT_NAME} {info.version} · {info.platform} · data in {info.data_dir}
        </p>
      )}
    </Dialog>
  );
}
