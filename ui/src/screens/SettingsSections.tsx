// Sections of the Settings dialog with a job of their own: the trusted SSH host keys (changed at
// once, not on Save) and the shared site list's settings (rules in siteSync.ts); and the labelled
// check box they all use.
import { useEffect, useState, type ReactNode } from "react";
import type { KnownHost, SiteSyncConfig } from "../api";
import { errorText } from "../errors";
import { dateTimeText } from "../format";
import { canSyncNow, lastSyncText, siteSyncTurnedOn, syncedText } from "./siteSync";
import { appStore, useApp } from "./useApp";

export function Check({ name, checked, onChange, children }: { name: string; checked: boolean; onChange: (on: boolean) => void; children: ReactNode }) {
  return (
    <label className="check">
      <input type="checkbox" name={name} checked={checked} onChange={(e) => onChange(e.target.checked)} /> {children}
    </label>
  );
}


// The trusted SSH host keys; forgetting one takes effect at once, not on Save.
export function KnownHosts() {
  const [hosts, setHosts] = useState<KnownHost[]>([]);
  const load = () => appStore.getState().listKnownHosts().then(setHosts, () => {});
  useEffect(() => void load(), []);
  const forget = async (h: KnownHost) => {
    try {
      await appStore.getState().forgetHost(h.host, h.port);
    } catch (err) {
      appStore.getState().toast("error", errorText(err));
    }
    await load();
  };
  return (
    <section>
      <h3>Known hosts</h3>
      {hosts.length === 0 ? (
        <p className="muted">No trusted SFTP host keys yet.</p>
      ) : (
        <table className="known-hosts">
          <thead>
            <tr>
              <th>Host</th>
              <th>Key</th>
              <th>Trusted</th>
              <th />
            </tr>
          </thead>
          <tbody>
            {hosts.map((h) => (
              <tr key={`${h.host}:${h.port}`} data-host={`${h.host}:${h.port}`}>
                <td>
                  {h.host}:{h.port}
                </td>
                <td className="mono" title={h.fingerprint}>
                  {h.algorithm} {h.fingerprint}
                </td>
                <td>{dateTimeText(h.added_at)}</td>
                <td>
                  <button type="button" onClick={() => void forget(h)}>
                    Forget
                  </button>
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
    </section>
  );
}

// The shared site list's settings: the file's site and path, whether passwords travel, and the
// passphrase, which goes straight to the back end (never into the settings) when "Sync now" is
// pressed. The rest is reported to the dialog's working copy and saved with it.
export function SiteSync({ value, onChange }: { value: SiteSyncConfig | null; onChange: (v: SiteSyncConfig | null) => void }) {
  const sites = useApp((s) => s.profiles);
  const [typed, setTyped] = useState("");
  const [stored, setStored] = useState(false);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    appStore.getState().siteSyncHasPassphrase().then(setStored, () => {});
  }, []);

  const syncNow = async (current: SiteSyncConfig) => {
    const store = appStore.getState();
    setBusy(true);
    try {
      if (typed !== "") {
        await appStore.getState().siteSyncSetPassphrase(typed);
        setTyped("");
        setStored(true);
      }
      // Only this section's value goes with the saved settings; other unsaved changes wait for Save.
      if (store.settings) await appStore.getState().saveSettings({ ...store.settings, siteSync: current });
      const report = await appStore.getState().siteSyncNow();
      await Promise.all([store.reloadProfiles(), store.reloadSettings()]);
      const now = appStore.getState().settings?.siteSync;
      if (now && now.profileId === current.profileId && now.path === current.path) onChange({ ...current, lastSync: now.lastSync });
      store.toast("success", syncedText(report));
    } catch (err) {
      store.toast("error", errorText(err));
    } finally {
      setBusy(false);
    }
  };

  return (
    <section className="site-sync">
      <h3>Sync sites between devices</h3>
      <p className="muted">
        Your site list is sealed with a passphrase only you know and kept as one file on a server you choose. Use the same site, file and
        passphrase on each device. Nothing goes through ZAV&apos;s own servers.
      </p>
      <div className="site-sync-grid">
        <div className="span">
          <Check name="siteSync" checked={value !== null} onChange={(on) => onChange(on ? siteSyncTurnedOn(sites[0]?.id) : null)}>
            Keep my sites in sync
          </Check>
        </div>
        {value && (
          <>
            <label htmlFor="siteSyncProfile">Keep the file on</label>
            <select id="siteSyncProfile" name="siteSyncProfile" value={value.profileId} onChange={(e) => onChange({ ...value, profileId: e.target.value })}>
              {sites.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name}
                </option>
              ))}
            </select>
            <label htmlFor="siteSyncPath">File path on that site</label>
            <input id="siteSyncPath" name="siteSyncPath" spellCheck={false} value={value.path} onChange={(e) => onChange({ ...value, path: e.target.value })} />
            <label htmlFor="siteSyncPassphrase">Sync passphrase</label>
            <div>
              <input
                id="siteSyncPassphrase"
                name="siteSyncPassphrase"
                type="password"
                autoComplete="new-password"
                placeholder={stored ? "Saved. Type to change." : "At least 8 characters"}
                value={typed}
                onChange={(e) => setTyped(e.target.value)}
              />
              <p className="muted small">If you forget it, set a new one on every device and sync again.</p>
            </div>
            <span>Passwords</span>
            <Check name="includePasswords" checked={value.includePasswords} onChange={(on) => onChange({ ...value, includePasswords: on })}>
              Also sync site passwords (inside the sealed file)
            </Check>
            <div className="span site-sync-run">
              <button type="button" name="siteSyncNow" disabled={!canSyncNow(value, busy, stored, typed)} onClick={() => void syncNow(value)}>
                {busy ? "Syncing…" : "Sync now"}
              </button>{" "}
              <span className="muted" data-field="lastSync">
                {lastSyncText(value.lastSync)}
              </span>
            </div>
          </>
        )}
      </div>
    </section>
  );
}
