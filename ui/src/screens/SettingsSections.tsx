// Sections of the Settings dialog with a job of their own: the trusted SSH host keys (changed at
// once, not on Save) and the shared site list's settings; and the labelled check box they all use.
import { useEffect, useState, type ReactNode } from "react";
import { api, type KnownHost, type SiteSyncConfig } from "../api";
import { errorText } from "../errors";
import { dateTimeText } from "../format";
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
  const load = () => api.listKnownHosts().then(setHosts, () => {});
  useEffect(() => void load(), []);
  const forget = async (h: KnownHost) => {
    try {
      await api.forgetHost(h.host, h.port);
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

// The shared site list's settings as far as the back end offers them today: the file's site, path
// and whether passwords travel; the passphrase and a run on demand wait for their commands.
export function SiteSync({ value, onChange }: { value: SiteSyncConfig | null; onChange: (v: SiteSyncConfig | null) => void }) {
  const sites = useApp((s) => s.profiles);
  return (
    <section className="site-sync">
      <h3>Sync sites between devices</h3>
      <p className="muted">
        Your site list is sealed with a passphrase only you know and kept as one file on a server you choose. Use the same site, file and
        passphrase on each device. Nothing goes through ZAV&apos;s own servers.
      </p>
      <Check
        name="siteSync"
        checked={value !== null}
        onChange={(on) => onChange(on ? { profileId: sites[0]?.id ?? "", path: "/zav-courier-sites.dat", includePasswords: false, lastSync: null } : null)}
      >
        Keep my sites in sync
      </Check>
      {value && (
        <>
          <label>
            Keep the file on
            <select name="siteSyncProfile" value={value.profileId} onChange={(e) => onChange({ ...value, profileId: e.target.value })}>
              {sites.map((s) => (
                <option key={s.id} value={s.id}>
                  {s.name}
                </option>
              ))}
            </select>
          </label>
          <label>
            File path on that site
            <input name="siteSyncPath" spellCheck={false} value={value.path} onChange={(e) => onChange({ ...value, path: e.target.value })} />
          </label>
          <label>
            Passwords
            <Check name="includePasswords" checked={value.includePasswords} onChange={(on) => onChange({ ...value, includePasswords: on })}>
              Also sync site passwords (inside the sealed file)
            </Check>
          </label>
        </>
      )}
    </section>
  );
}

